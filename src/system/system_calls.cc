#include "system/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>

#include "system/host_calls.h"
#include "system/signals.h"

extern char** environ;

#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
// Where time_t was made 64 bits wide on a 32-bit architecture, glibc's fortified ppoll (2.36)
// still calls the entry that takes a 32-bit timespec, which then reads a time-out of zero. The
// 64-bit entry is the one that glibc's own header names without fortification.
extern "C" int __ppoll64(pollfd* descriptors, nfds_t count, const timespec* timeout,
                         const sigset_t* mask);
#endif

namespace talmero {
namespace {

using Kind = DirectoryEntries::Kind;

// Takes the kind from the scan itself where it can, which spares a stat call for each plain file
// or directory.
Kind KindOf(unsigned char type) {
  if (type == DT_REG) return Kind::kRegular;
  if (type == DT_DIR) return Kind::kDirectory;
  // A symbolic link, or an entry of a file system that does not say: looked at by ScanDirectory.
  return type == DT_LNK || type == DT_UNKNOWN ? Kind::kUnknown : Kind::kOther;
}

// A pipe whose reading end, the run's, is non-blocking; the writing end is the child's own.
bool OpenPipe(std::array<int, 2>& ends) {
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  // Set on the reading end alone: given to pipe2, the flag would make the child's writes
  // non-blocking too.
  if (::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0) return true;
  // Kept because close may overwrite errno, which the caller reads.
  const int failure = errno;
  ::close(ends[0]);
  ::close(ends[1]);
  ends = {-1, -1};
  errno = failure;
  return false;
}

class HostSystemCalls final : public SystemCalls {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  ssize_t Read(int descriptor, void* buffer, size_t size) override {
    return ::read(descriptor, buffer, size);
  }
  ssize_t Write(int descriptor, const void* data, size_t size) override {
    return ::write(descriptor, data, size);
  }
  ssize_t Writev(int descriptor, const iovec* pieces, int count) override {
    return ::writev(descriptor, pieces, count);
  }
  int Close(int descriptor) override { return ::close(descriptor); }
  int Stat(const std::string& path, struct stat* status) override {
    return ::stat(path.c_str(), status);
  }
  int Fstat(int descriptor, struct stat* status) override { return ::fstat(descriptor, status); }
  int Lstat(const std::string& path, struct stat* status) override {
    return ::lstat(path.c_str(), status);
  }
  off_t Seek(int descriptor, off_t offset, int whence) override {
    return ::lseek(descriptor, offset, whence);
  }
  int Truncate(int descriptor, off_t length) override { return ::ftruncate(descriptor, length); }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  }
  int Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str());
  }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }
  int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int SyncFileSystem(int descriptor) override { return ::syncfs(descriptor); }

  int ReadDirectory(const std::string& path, DirectoryEntries& entries) override {
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(path.c_str()), ::closedir);
    if (!stream) return -1;
    for (;;) {
      // readdir returns null both at the end and on failure; only an errno cleared beforehand
      // tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(stream.get());
      if (entry == nullptr) {
        const int error = errno;  // the end of the scan, or its failure: not the close's
        stream.reset();
        errno = error;
        return error == 0 ? 0 : -1;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.Add(name, KindOf(entry->d_type));
    }
  }

  // The lock belongs to the open file description, so a descriptor from Duplicate shares it, and
  // closing one of the two does not release it.
  int Lock(int descriptor, int operation) override { return ::flock(descriptor, operation); }
  int Duplicate(int descriptor) override { return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0); }
  int StatFileSystem(const std::string& path, struct statvfs* status) override {
    return ::statvfs(path.c_str(), status);
  }
  int RealPath(const std::string& path, std::string& resolved) override {
    std::array<char, PATH_MAX> buffer;
    if (::realpath(path.c_str(), buffer.data()) == nullptr) return -1;
    resolved = buffer.data();
    return 0;
  }
  int ReadLink(const std::string& path, std::string& target) override {
    std::array<char, PATH_MAX> buffer;
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return -1;
    // readlink writes no terminating NUL, so the returned length alone marks the end of the
    // target.
    target.assign(buffer.data(), static_cast<size_t>(length));
    return 0;
  }
  int Access(const std::string& path, int mode) override { return ::access(path.c_str(), mode); }

  int StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                   bool withChannel, ChildProcess& child) override {
    std::array<int, 2> output{-1, -1};
    std::array<int, 2> channel{-1, -1};
    if (!OpenPipe(output)) return -1;
    if (withChannel && !OpenPipe(channel)) {
      const int failure = errno;
      ::close(output[0]);
      ::close(output[1]);
      errno = failure;
      return -1;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &signals::CallerMask());
    posix_spawnattr_setsigdefault(&attributes, &signals::CallerDefaults());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    if (withChannel) {
      posix_spawn_file_actions_adddup2(&actions, channel[1], kChildChannelDescriptor);
    } else if (::fcntl(kChildChannelDescriptor, F_GETFD) != -1) {
      posix_spawn_file_actions_addclose(&actions, kChildChannelDescriptor);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int failure =
        posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int end : {output[1], channel[1]}) {
      if (end >= 0) ::close(end);
    }
    if (failure != 0) {
      for (int end : {output[0], channel[0]}) {
        if (end >= 0) ::close(end);
      }
      errno = failure;
      return -1;
    }
    child.output = output[0];
    child.channel = channel[0];
    return 0;
  }
  int WatchProcess(pid_t pid) override {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  pid_t WaitProcess(pid_t pid, int* status, int options) override {
    return ::waitpid(pid, status, options);
  }
  int SignalProcess(pid_t pid, int signal) override { return ::kill(pid, signal); }
  int Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
           const sigset_t* mask) override {
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
    return ::__ppoll64(descriptors, count, timeout, mask);
#else
    return ::ppoll(descriptors, count, timeout, mask);
#endif
  }
};

}  // namespace

SystemCalls& RealSystemCalls() {
  static HostSystemCalls calls;
  return calls;
}

void OpenClosedStandardDescriptors() {
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) >= 0) continue;  // open already
    const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The lowest free descriptor is this one, unless a lower one could not be opened.
    if (opened >= 0 && opened != descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

int ScanDirectory(SystemCalls& calls, const std::string& path, DirectoryEntries& entries) {
  if (HostCalls(calls).ReadDirectory(path, entries) != 0) return errno;
  // What each link leads to, through one path buffer for all.
  std::string linkPath = path == "." ? "" : path.back() == '/' ? path : path + "/";
  const size_t prefix = linkPath.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries.kind(i) != Kind::kUnknown) continue;
    linkPath.resize(prefix);
    linkPath += entries.name(i);
    struct stat status;
    if (calls.Stat(linkPath, &status) != 0) {
      // A link that leads nowhere, or an entry gone since the scan: no file for DOS.
      if (errno == ENOENT || errno == ENOTDIR) {
        entries.SetKind(i, Kind::kNowhere);
      } else {
        entries.MarkLookFailed(i, errno);
      }
      continue;
    }
    entries.SetKind(i, S_ISREG(status.st_mode)   ? Kind::kRegular
                       : S_ISDIR(status.st_mode) ? Kind::kDirectory
                                                 : Kind::kOther);
  }
  return 0;
}

int TruncateFile(SystemCalls& calls, int descriptor, off_t length) {
  try {
    return HostCalls(calls).Truncate(descriptor, length) == 0 ? 0 : errno;
  } catch (const RunEnding&) {
    calls.Truncate(descriptor, length);
    throw;
  }
}

WriteOutcome WriteAll(SystemCalls& calls, int descriptor, std::string_view bytes,
                      ShortWrite shortWrite) {
  const HostCalls host(calls);
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const size_t wanted = bytes.size() - outcome.written;
    const ssize_t written = host.Write(descriptor, bytes.data() + outcome.written, wanted);
    if (written <= 0) {
      outcome.error = written < 0 ? errno : 0;
      return outcome;
    }
    outcome.written += static_cast<size_t>(written);
    if (static_cast<size_t>(written) < wanted && shortWrite == ShortWrite::kStop) return outcome;
  }
  outcome.complete = true;
  return outcome;
}

WriteOutcome WriteAll(SystemCalls& calls, int descriptor, std::string_view first,
                      std::string_view second, ShortWrite shortWrite) {
  if (first.empty() || second.empty()) {
    return WriteAll(calls, descriptor, first.empty() ? second : first, shortWrite);
  }
  const iovec pieces[] = {{const_cast<char*>(first.data()), first.size()},
                          {const_cast<char*>(second.data()), second.size()}};
  const ssize_t written = HostCalls(calls).Writev(descriptor, pieces, 2);
  if (written <= 0) return {.error = written < 0 ? errno : 0};
  const size_t done = static_cast<size_t>(written);
  if (done == first.size() + second.size()) return {.written = done, .complete = true};
  if (shortWrite == ShortWrite::kStop) return {.written = done};
  // The rest, from where the call stopped.
  WriteOutcome rest =
      done < first.size()
          ? WriteAll(calls, descriptor, first.substr(done), second, shortWrite)
          : WriteAll(calls, descriptor, second.substr(done - first.size()), shortWrite);
  rest.written += done;
  return rest;
}

}  // namespace talmero
