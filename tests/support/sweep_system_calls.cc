#include "support/sweep_system_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "command/interpreter.h"
#include "system/signals.h"

namespace talmero::testing {
namespace {

// These names take the place of a path for descriptors that have none. Enter compares against
// them, to spare such writes from a full disk and to know which reads wait for the interpreter.
constexpr const char* kInterpreterOutput = "(interpreter output)";
constexpr const char* kInterpreterChannel = "(interpreter channel)";
constexpr const char* kStandardError = "(standard error)";

// Raised at the call where the interpreter is killed; caught where it was started.
struct InterpreterKilled {};

// The wait status of a child that ended with `code`, or that `signal` ended.
int ExitedWith(int code) { return (code & 0xff) << 8; }
// Laid out as the wait macros take it apart: ExitedWith(1) is 256, which WEXITSTATUS turns back
// into 1, while KilledBy(9) is 9, which WIFSIGNALED and WTERMSIG read.
int KilledBy(int signal) { return signal; }

}  // namespace

SweepSystemCalls::~SweepSystemCalls() {
  // Closed through real_ and not through Close, so that this adds no call to the record and
  // strikes no fault.
  for (const auto& [descriptor, path] : paths_) real_.Close(descriptor);
}

std::vector<std::string> SweepSystemCalls::OpenDescriptors() const {
  std::vector<std::string> open;
  // A descriptor and its duplicate are listed separately, under the same path.
  for (const auto& [descriptor, path] : paths_) open.push_back(path);
  return open;
}

SweepSystemCalls::Outcome SweepSystemCalls::Enter(Call call, const std::string& path) {
  made_.push_back({call, path, inInterpreter_});
  if (killed_) {  // what runs after the kill is the kernel cleaning up: nothing succeeds
    errno = EIO;
    return Outcome::kFailed;
  }
  const bool toFile = call == Call::kWrite && path != kStandardError &&
                      path != kInterpreterOutput && path != kInterpreterChannel;
  if (diskFull_ && toFile) {
    errno = ENOSPC;
    return Outcome::kFailed;
  }
  if (waitsFail_ != 0 && call == Call::kPoll) {
    errno = waitsFail_;
    return Outcome::kFailed;
  }
  if (struck_ == faults_.size() || static_cast<long>(made_.size()) != faults_[struck_].number) {
    return Outcome::kMade;
  }
  const SweepFault& fault = faults_[struck_++];
  switch (fault.kind) {
    case SweepFault::Kind::kError:
      errno = fault.error;
      return Outcome::kFailed;
    case SweepFault::Kind::kDiskFull:
      diskFull_ = true;
      errno = ENOSPC;
      return Outcome::kFailed;
    case SweepFault::Kind::kEveryWait:
      waitsFail_ = fault.error;
      errno = fault.error;
      return Outcome::kFailed;
    case SweepFault::Kind::kShort:
      return Outcome::kShort;
    case SweepFault::Kind::kSignal:
    case SweepFault::Kind::kWrappedKill:
      break;
  }
  if (inInterpreter_) {
    killed_ = true;
    killer_ = &fault;
    throw InterpreterKilled{};
  }
  signals::Note(SIGTERM);
  // A call that waits (for the interpreter's output or its end) is interrupted by the signal;
  // a call on a disk file completes.
  const bool fromInterpreter = path == kInterpreterOutput || path == kInterpreterChannel;
  if (call == Call::kWaitProcess || call == Call::kPoll ||
      (call == Call::kRead && fromInterpreter)) {
    errno = EINTR;
    return Outcome::kInterrupted;
  }
  return Outcome::kMade;
}

std::string SweepSystemCalls::PathOf(int descriptor) const {
  // Descriptor 2 is standard error unless the run has opened something that was given that number.
  if (descriptor == STDERR_FILENO && !paths_.contains(descriptor)) return kStandardError;
  auto it = paths_.find(descriptor);
  return it == paths_.end() ? "fd" + std::to_string(descriptor) : it->second;
}

void SweepSystemCalls::Opened(int descriptor, const std::string& path) {
  if (descriptor < 0) return;
  paths_[descriptor] = path;
  // Remembers who opened it: RunInterpreter closes what the interpreter leaves open, but must not
  // touch the run's own descriptors.
  byInterpreter_[descriptor] = inInterpreter_;
}

int SweepSystemCalls::Open(const std::string& path, int flags, mode_t mode) {
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  // The record tells opening for reading from opening for writing, while paths_ keeps the bare
  // path. O_RDWR counts as writing.
  if (Enter(Call::kOpen, path + (reading ? " for reading" : " for writing")) != Outcome::kMade) {
    return -1;
  }
  const int descriptor = real_.Open(path, flags, mode);
  Opened(descriptor, path);
  struct stat status;
  // Notes one path for each device on which the run itself opened a regular file for writing;
  // Unflushed reports from this. real_ is asked directly, so that the extra Fstat does not shift
  // the numbers of later calls.
  if (descriptor >= 0 && !reading && !inInterpreter_ && real_.Fstat(descriptor, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    written_[status.st_dev] = path;
  }
  return descriptor;
}

ssize_t SweepSystemCalls::Read(int descriptor, void* buffer, size_t size) {
  const Outcome outcome = Enter(Call::kRead, PathOf(descriptor));
  if (outcome == Outcome::kFailed || outcome == Outcome::kInterrupted) return -1;
  // A size of 1 is not halved: a read of 0 bytes would look like the end of the file.
  if (outcome == Outcome::kShort && size > 1) size /= 2;
  return real_.Read(descriptor, buffer, size);
}

ssize_t SweepSystemCalls::Write(int descriptor, const void* data, size_t size) {
  const Outcome outcome = Enter(Call::kWrite, PathOf(descriptor));
  if (outcome == Outcome::kFailed || outcome == Outcome::kInterrupted) return -1;
  // Here 1 does become 0, and the caller gets 0 back: nothing was written, yet no error. A size of
  // 9 writes 4.
  if (outcome == Outcome::kShort) size /= 2;
  // Kept in memory rather than shown, so that the test can look at the messages.
  if (descriptor == STDERR_FILENO && !paths_.contains(descriptor)) {
    standardError_.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  if (size == 0) return 0;
  return real_.Write(descriptor, data, size);
}

ssize_t SweepSystemCalls::Writev(int descriptor, const iovec* pieces, int count) {
  const std::string joined = JoinedPieces(pieces, count);
  return Write(descriptor, joined.data(), joined.size());
}

int SweepSystemCalls::Close(int descriptor) {
  // The name is taken before the entry goes, since Enter records the call under it.
  const std::string path = PathOf(descriptor);
  paths_.erase(descriptor);
  byInterpreter_.erase(descriptor);
  const Outcome outcome = Enter(Call::kClose, path);
  // Saved because the real close may change errno, and the caller must see the error of the fault.
  const int error = errno;
  const int result = real_.Close(descriptor);  // a failed close still frees the descriptor
  if (outcome == Outcome::kMade) return result;
  errno = error;
  return -1;
}

// The plain calls from here on share this form: unless Enter answers kMade, they return -1 and the
// disk is not touched.
int SweepSystemCalls::Stat(const std::string& path, struct stat* status) {
  if (Enter(Call::kStat, path) != Outcome::kMade) return -1;
  return real_.Stat(path, status);
}

int SweepSystemCalls::Lstat(const std::string& path, struct stat* status) {
  if (Enter(Call::kLstat, path) != Outcome::kMade) return -1;
  return real_.Lstat(path, status);
}

int SweepSystemCalls::Fstat(int descriptor, struct stat* status) {
  if (Enter(Call::kFstat, PathOf(descriptor)) != Outcome::kMade) return -1;
  return real_.Fstat(descriptor, status);
}

off_t SweepSystemCalls::Seek(int descriptor, off_t offset, int whence) {
  if (Enter(Call::kSeek, PathOf(descriptor)) != Outcome::kMade) return -1;
  return real_.Seek(descriptor, offset, whence);
}

int SweepSystemCalls::Truncate(int descriptor, off_t length) {
  if (Enter(Call::kTruncate, PathOf(descriptor)) != Outcome::kMade) return -1;
  return real_.Truncate(descriptor, length);
}

// The calls with two paths are recorded under the one they start from.
int SweepSystemCalls::RenameNoReplace(const std::string& from, const std::string& to) {
  if (Enter(Call::kRenameNoReplace, from) != Outcome::kMade) return -1;
  return real_.RenameNoReplace(from, to);
}

int SweepSystemCalls::Link(const std::string& from, const std::string& to) {
  if (Enter(Call::kLink, from) != Outcome::kMade) return -1;
  return real_.Link(from, to);
}

int SweepSystemCalls::Rename(const std::string& from, const std::string& to) {
  if (Enter(Call::kRename, from) != Outcome::kMade) return -1;
  return real_.Rename(from, to);
}

int SweepSystemCalls::Unlink(const std::string& path) {
  if (Enter(Call::kUnlink, path) != Outcome::kMade) return -1;
  return real_.Unlink(path);
}

int SweepSystemCalls::ReadDirectory(const std::string& path, DirectoryEntries& entries) {
  if (Enter(Call::kReadDirectory, path) != Outcome::kMade) return -1;
  return real_.ReadDirectory(path, entries);
}

int SweepSystemCalls::Lock(int descriptor, int operation) {
  if (Enter(Call::kLock, PathOf(descriptor)) != Outcome::kMade) return -1;
  return real_.Lock(descriptor, operation);
}

int SweepSystemCalls::Duplicate(int descriptor) {
  const std::string path = PathOf(descriptor);
  if (Enter(Call::kDuplicate, path) != Outcome::kMade) return -1;
  const int duplicate = real_.Duplicate(descriptor);
  // The duplicate gets an entry of its own, so each of the two has to be closed.
  Opened(duplicate, path);
  return duplicate;
}

int SweepSystemCalls::StatFileSystem(const std::string& path, struct statvfs* status) {
  if (Enter(Call::kStatFileSystem, path) != Outcome::kMade) return -1;
  return real_.StatFileSystem(path, status);
}

int SweepSystemCalls::RealPath(const std::string& path, std::string& resolved) {
  if (Enter(Call::kRealPath, path) != Outcome::kMade) return -1;
  return real_.RealPath(path, resolved);
}

int SweepSystemCalls::ReadLink(const std::string& path, std::string& target) {
  if (Enter(Call::kReadLink, path) != Outcome::kMade) return -1;
  // The real link would lead to the test binary; the run is told the program it stands for.
  if (path == "/proc/self/exe") {
    target = program_;
    return 0;
  }
  return real_.ReadLink(path, target);
}

int SweepSystemCalls::Access(const std::string& path, int mode) {
  if (Enter(Call::kAccess, path) != Outcome::kMade) return -1;
  return real_.Access(path, mode);
}

int SweepSystemCalls::StartProcess(const std::string& program,
                                   const std::vector<std::string>& arguments, bool withChannel,
                                   ChildProcess& child) {
  if (Enter(Call::kStartProcess, program) != Outcome::kMade) return -1;
  // Memory files serve as the pipes: the interpreter has ended before the run reads them, so
  // nothing fills up, and the run reads each to its end as it reads a pipe.
  const int output = ::memfd_create("interpreter output", MFD_CLOEXEC);
  const int channel = withChannel ? ::memfd_create("interpreter channel", MFD_CLOEXEC) : -1;
  Opened(output, kInterpreterOutput);
  Opened(channel, kInterpreterChannel);
  if (output < 0 || (withChannel && channel < 0)) {
    errno = EMFILE;
    return -1;
  }
  const int status = RunInterpreter(arguments, output, channel);
  ::lseek(output, 0, SEEK_SET);
  if (channel >= 0) ::lseek(channel, 0, SEEK_SET);
  child.pid = nextPid_++;
  child.output = output;
  child.channel = channel;
  children_[child.pid] = status;
  return 0;
}

int SweepSystemCalls::WatchProcess(pid_t pid) {
  if (Enter(Call::kWatchProcess, std::to_string(pid)) != Outcome::kMade) return -1;
  errno = ENOSYS;  // no process to watch: the run waits for the stand-in without
  return -1;
}

int SweepSystemCalls::Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
                           const sigset_t* mask) {
  // Only the first descriptor names the call in the record, or nothing does when there are none.
  const std::string path = count > 0 ? PathOf(descriptors[0].fd) : "";
  if (Enter(Call::kPoll, path) != Outcome::kMade) return -1;
  return real_.Poll(descriptors, count, timeout, mask);
}

int SweepSystemCalls::RunInterpreter(const std::vector<std::string>& arguments, int output,
                                     int channel) {
  std::string line;  // the arguments after "/C", as the interpreter joins them
  // Elements 0 and 1 are skipped: {program, "/C", "echo", "a"} gives "echo a".
  for (size_t i = 2; i < arguments.size(); ++i) line += (i > 2 ? " " : "") + arguments[i];
  inInterpreter_ = true;
  int status = 0;
  try {
    // Passing *this sends the interpreter's own system calls through Enter, so faults can strike
    // there too.
    status = ExitedWith(RunCommandLine(line, output, output, *this, channel));
  } catch (const InterpreterKilled&) {
    const bool wrapped = killer_->kind == SweepFault::Kind::kWrappedKill;
    // A wrapped kill looks like a shell reporting its dead child: a normal exit with 128 + 9 =
    // 137. A plain kill gives a status that says signal 9.
    status = wrapped ? ExitedWith(128 + SIGKILL) : KilledBy(SIGKILL);
  } catch (...) {
    status = KilledBy(SIGABRT);  // what escapes the interpreter's main ends it so
  }
  inInterpreter_ = false;
  // Calls work again from here on: the kill was the interpreter's, and the run goes on.
  killed_ = false;
  // What the interpreter left open, its end closes.
  for (auto it = paths_.begin(); it != paths_.end();) {
    // The run's own entries are passed over. For the others, erase gives the next iterator, as the
    // current one is no longer valid.
    if (!byInterpreter_[it->first]) {
      ++it;
      continue;
    }
    real_.Close(it->first);
    byInterpreter_.erase(it->first);
    it = paths_.erase(it);
  }
  return status;
}

pid_t SweepSystemCalls::WaitProcess(pid_t pid, int* status, int options) {
  (void)options;
  if (Enter(Call::kWaitProcess, std::to_string(pid)) != Outcome::kMade) return -1;
  auto child = children_.find(pid);
  // A pid that was never given out, or was already waited for, is no child, as with the real call.
  if (child == children_.end()) {
    errno = ECHILD;
    return -1;
  }
  *status = child->second;
  children_.erase(child);
  return pid;
}

int SweepSystemCalls::SignalProcess(pid_t pid, int signal) {
  (void)signal;
  if (Enter(Call::kSignalProcess, std::to_string(pid)) != Outcome::kMade) return -1;
  // An ended child not yet waited for still accepts signals, as the kernel has it; its kept status
  // does not change.
  if (children_.contains(pid)) return 0;
  errno = ESRCH;
  return -1;
}

int SweepSystemCalls::SyncFileSystem(int descriptor) {
  if (Enter(Call::kSyncFileSystem, PathOf(descriptor)) != Outcome::kMade) return -1;
  // Thousands of runs: what reaches the disk is not what the sweep looks at, only which file
  // systems were flushed.
  struct stat status;
  const int result = real_.Fstat(descriptor, &status);
  if (result == 0) flushed_.insert(status.st_dev);
  return result;
}

std::vector<std::string> SweepSystemCalls::Unflushed() const {
  std::vector<std::string> unflushed;
  // One path stands for each device that was written to but not passed to SyncFileSystem; an empty
  // result means that each was flushed.
  for (const auto& [device, path] : written_) {
    if (!flushed_.contains(device)) unflushed.push_back(path);
  }
  return unflushed;
}

}  // namespace talmero::testing
