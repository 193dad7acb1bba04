#include "support/faulty_system_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace talmero::testing {
namespace {

constexpr std::array kCallNames = {"open",           "read",           "write",
                                   "close",          "stat",           "fstat",
                                   "seek",           "truncate",       "renameNoReplace",
                                   "link",           "rename",         "unlink",
                                   "readDirectory",  "lock",           "duplicate",
                                   "statFileSystem", "realPath",       "readLink",
                                   "access",         "startProcess",   "waitProcess",
                                   "signalProcess",  "syncFileSystem", "watchProcess",
                                   "poll",           "lstat"};

// Stand-in children get pids that no process has.
constexpr pid_t kFirstStandIn = 1 << 30;

// A struck call without a short count fails with the planned errno; one that raises a signal
// raises it and goes on.
bool Fails(const Fault* fault) {
  if (fault == nullptr || fault->shortTo >= 0) return false;
  if (fault->before) {
    fault->before();
    return false;
  }
  if (fault->raise != 0 || fault->untimed || fault->pauseOn >= 0) {
    char byte = 0;
    while (fault->pauseOn >= 0 && ::read(fault->pauseOn, &byte, 1) < 0 && errno == EINTR) {
    }
    if (fault->raise != 0) ::kill(::getpid(), fault->raise);
    return false;
  }
  errno = fault->error;
  return true;
}

}  // namespace

const char* NameOf(Call call) { return kCallNames[static_cast<size_t>(call)]; }

// Struck calls count too, since Strike records a call before it looks for a fault. An empty
// pathPart is found in every path and so counts all calls of the kind.
int FaultySystemCalls::Count(Call call, const std::string& pathPart) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& made) {
    return made.first == call && made.second.find(pathPart) != std::string::npos;
  }));
}

const Fault* FaultySystemCalls::Strike(Call call, const std::string& path,
                                       const std::string& detail) {
  calls_.emplace_back(call, path);
  log_.push_back(std::string(NameOf(call)) + " " + path + (detail.empty() ? "" : " " + detail));
  for (Planned& planned : faults_) {
    const bool matches = planned.fault.wholePath
                             ? path == planned.fault.pathPart
                             : path.find(planned.fault.pathPart) != std::string::npos;
    if (planned.fault.call != call || !matches) continue;
    ++planned.seen;
    if (planned.seen == planned.fault.nth ||
        (planned.fault.everyTime && planned.seen > planned.fault.nth)) {
      log_.back() += " (fault)";
      return &planned.fault;
    }
  }
  return nullptr;
}

// Descriptors that came from neither Open nor Duplicate, such as a child's output pipe, go by
// their number, for example "fd7".
std::string FaultySystemCalls::PathOf(int descriptor) const {
  auto it = paths_.find(descriptor);
  return it == paths_.end() ? "fd" + std::to_string(descriptor) : it->second;
}

int FaultySystemCalls::Open(const std::string& path, int flags, mode_t mode) {
  const Fault* fault = Strike(Call::kOpen, path);
  if (Fails(fault)) return -1;
  const int descriptor = real_.Open(path, flags, mode);
  if (descriptor >= 0) paths_[descriptor] = path;
  return descriptor;
}

ssize_t FaultySystemCalls::Read(int descriptor, void* buffer, size_t size) {
  const Fault* fault = Strike(Call::kRead, PathOf(descriptor), std::to_string(size));
  if (Fails(fault)) return -1;
  // A fault without a short count has a negative shortTo, which becomes a huge size_t here, so min
  // leaves the size as it was.
  if (fault != nullptr) size = std::min(size, static_cast<size_t>(fault->shortTo));
  return real_.Read(descriptor, buffer, size);
}

std::string JoinedPieces(const iovec* pieces, int count) {
  std::string joined;
  for (int i = 0; i < count; ++i)
    joined.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  return joined;
}

ssize_t FaultySystemCalls::Writev(int descriptor, const iovec* pieces, int count) {
  const std::string joined = JoinedPieces(pieces, count);
  return Write(descriptor, joined.data(), joined.size());
}

ssize_t FaultySystemCalls::Write(int descriptor, const void* data, size_t size) {
  const Fault* fault = Strike(Call::kWrite, PathOf(descriptor), std::to_string(size));
  if (Fails(fault)) return -1;
  if (fault != nullptr) size = std::min(size, static_cast<size_t>(fault->shortTo));
  // With shortTo 0 the caller is told that nothing was written, and the real call is not made.
  if (size == 0) return 0;
  return real_.Write(descriptor, data, size);
}

int FaultySystemCalls::Close(int descriptor) {
  // The path is looked up before the entry is erased, or the fault could not be matched by path.
  // The entry has to go because the system gives the same number to a later file.
  const std::string path = PathOf(descriptor);
  paths_.erase(descriptor);
  const Fault* fault = Strike(Call::kClose, path);
  const int result = real_.Close(descriptor);  // a failed close still frees the descriptor
  // Checked after the real close, so that the planned errno is the one the caller finds.
  if (Fails(fault)) return -1;
  return result;
}

int FaultySystemCalls::Stat(const std::string& path, struct stat* status) {
  if (Fails(Strike(Call::kStat, path))) return -1;
  return real_.Stat(path, status);
}

int FaultySystemCalls::Lstat(const std::string& path, struct stat* status) {
  if (Fails(Strike(Call::kLstat, path))) return -1;
  return real_.Lstat(path, status);
}

int FaultySystemCalls::Fstat(int descriptor, struct stat* status) {
  if (Fails(Strike(Call::kFstat, PathOf(descriptor)))) return -1;
  return real_.Fstat(descriptor, status);
}

off_t FaultySystemCalls::Seek(int descriptor, off_t offset, int whence) {
  if (Fails(Strike(Call::kSeek, PathOf(descriptor)))) return -1;
  return real_.Seek(descriptor, offset, whence);
}

int FaultySystemCalls::Truncate(int descriptor, off_t length) {
  if (Fails(Strike(Call::kTruncate, PathOf(descriptor), std::to_string(length)))) return -1;
  return real_.Truncate(descriptor, length);
}

// In the calls with two paths a fault is matched by the source; the destination appears only in
// the log.
int FaultySystemCalls::RenameNoReplace(const std::string& from, const std::string& to) {
  if (Fails(Strike(Call::kRenameNoReplace, from, to))) return -1;
  return real_.RenameNoReplace(from, to);
}

int FaultySystemCalls::Link(const std::string& from, const std::string& to) {
  if (Fails(Strike(Call::kLink, from, to))) return -1;
  return real_.Link(from, to);
}

int FaultySystemCalls::Rename(const std::string& from, const std::string& to) {
  if (Fails(Strike(Call::kRename, from, to))) return -1;
  return real_.Rename(from, to);
}

int FaultySystemCalls::Unlink(const std::string& path) {
  if (Fails(Strike(Call::kUnlink, path))) return -1;
  return real_.Unlink(path);
}

int FaultySystemCalls::ReadDirectory(const std::string& path, DirectoryEntries& entries) {
  if (Fails(Strike(Call::kReadDirectory, path))) return -1;
  return real_.ReadDirectory(path, entries);
}

int FaultySystemCalls::Lock(int descriptor, int operation) {
  if (Fails(Strike(Call::kLock, PathOf(descriptor)))) return -1;
  return real_.Lock(descriptor, operation);
}

// The duplicate gets an entry of its own, so faults planned for the path still strike it after the
// first descriptor is closed.
int FaultySystemCalls::Duplicate(int descriptor) {
  const std::string path = PathOf(descriptor);
  if (Fails(Strike(Call::kDuplicate, path))) return -1;
  const int duplicate = real_.Duplicate(descriptor);
  if (duplicate >= 0) paths_[duplicate] = path;  // it stands for the same file
  return duplicate;
}

int FaultySystemCalls::StatFileSystem(const std::string& path, struct statvfs* status) {
  if (Fails(Strike(Call::kStatFileSystem, path))) return -1;
  return real_.StatFileSystem(path, status);
}

int FaultySystemCalls::RealPath(const std::string& path, std::string& resolved) {
  if (Fails(Strike(Call::kRealPath, path))) return -1;
  return real_.RealPath(path, resolved);
}

int FaultySystemCalls::ReadLink(const std::string& path, std::string& target) {
  const Fault* fault = Strike(Call::kReadLink, path);
  if (fault != nullptr && !fault->linkTarget.empty()) {
    target = fault->linkTarget;
    return 0;
  }
  if (Fails(fault)) return -1;
  return real_.ReadLink(path, target);
}

int FaultySystemCalls::Access(const std::string& path, int mode) {
  if (Fails(Strike(Call::kAccess, path))) return -1;
  return real_.Access(path, mode);
}

int FaultySystemCalls::StartProcess(const std::string& program,
                                    const std::vector<std::string>& arguments, bool withChannel,
                                    ChildProcess& child) {
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  const Fault* fault = Strike(Call::kStartProcess, program, line);
  if (fault != nullptr && (fault->killedBy != 0 || fault->exitStatus >= 0)) {
    // A pipe that already holds everything the stand-in wrote, and is closed at its end.
    const auto filled = [&](const std::string& bytes) {
      int pipe[2];
      if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
      ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);  // as the host's: the run's end does not block
      real_.Write(pipe[1], bytes.data(), bytes.size());
      ::close(pipe[1]);
      return pipe[0];
    };
    child.pid = kFirstStandIn + static_cast<pid_t>(standIns_.size());
    child.output = filled(fault->output);
    child.channel = withChannel ? filled(fault->channel) : -1;
    paths_[child.output] = "(interpreter output)";
    if (child.channel >= 0) paths_[child.channel] = "(interpreter channel)";
    // The wait status of a child that this signal ended, or that exited with this status.
    standIns_[child.pid] = fault->killedBy != 0 ? fault->killedBy : fault->exitStatus << 8;
    return 0;
  }
  if (Fails(fault)) return -1;
  return real_.StartProcess(program, arguments, withChannel, child);
}

pid_t FaultySystemCalls::WaitProcess(pid_t pid, int* status, int options) {
  if (Fails(Strike(Call::kWaitProcess, std::to_string(pid)))) return -1;
  auto standIn = standIns_.find(pid);
  if (standIn == standIns_.end()) return real_.WaitProcess(pid, status, options);
  *status = standIn->second;  // the wait status of a child that this signal ended
  // As with a real child, the end can be collected only once; a second wait goes to the host.
  standIns_.erase(standIn);
  return pid;
}

int FaultySystemCalls::SignalProcess(pid_t pid, int signal) {
  if (Fails(Strike(Call::kSignalProcess, std::to_string(pid), std::to_string(signal)))) {
    return -1;
  }
  if (standIns_.contains(pid)) return 0;
  return real_.SignalProcess(pid, signal);
}

int FaultySystemCalls::SyncFileSystem(int descriptor) {
  if (Fails(Strike(Call::kSyncFileSystem, PathOf(descriptor)))) return -1;
  return real_.SyncFileSystem(descriptor);
}

}  // namespace talmero::testing

namespace talmero::testing {

int FaultySystemCalls::WatchProcess(pid_t pid) {
  if (Fails(Strike(Call::kWatchProcess, std::to_string(pid)))) return -1;
  if (standIns_.contains(pid)) {
    errno = ENOSYS;  // a stand-in has no process to watch: it is waited for without
    return -1;
  }
  return real_.WatchProcess(pid);
}

int FaultySystemCalls::Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
                            const sigset_t* mask) {
  // The path of a poll is the list of what it watches, such as "in/A.SDA,fd9". Negative
  // descriptors are left out, as poll ignores them; if none remain, only a fault with an empty
  // pathPart can match.
  std::string watched;
  for (nfds_t i = 0; i < count; ++i) {
    if (descriptors[i].fd < 0) continue;
    if (!watched.empty()) watched += ',';
    watched += PathOf(descriptors[i].fd);
  }
  const Fault* fault = Strike(Call::kPoll, watched);
  if (Fails(fault)) return -1;
  // Without a timeout only a ready descriptor or a signal can end the wait, so a wake-up that was
  // missed shows as a hang and is not hidden by the next timeout.
  if (fault != nullptr && fault->untimed) timeout = nullptr;
  return real_.Poll(descriptors, count, timeout, mask);
}

}  // namespace talmero::testing
