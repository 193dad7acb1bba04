#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <string>
#include <string_view>
#include <vector>

#include "system/directory_entries.h"
#include "system/host_widths.h"

namespace talmero {

// One entry of a host directory, as a look-up finds it.
struct HostEntry {
  std::string name;
  bool isDirectory = false;
  bool isRegular = false;     // a regular file; neither: a FIFO, a socket, a device
  unsigned mode = 0;          // the file's mode when it was looked at, 0 when not known
  bool leadsNowhere = false;  // a symbolic link that leads nowhere
};

// A child process that StartProcess started: the reading end of the pipe that holds its
// standard output and standard error, the reading end of its channel to the run (-1 when it
// has none), both non-blocking, and the process to wait for.
struct ChildProcess {
  pid_t pid = -1;
  int output = -1;
  int channel = -1;
};

// The child's descriptor that StartProcess gives the reading run's second pipe (withChannel).
inline constexpr int kChildChannelDescriptor = 3;

// The system calls of the host layer. Each behaves as its POSIX namesake: 0 or more when it
// worked, -1 with errno set on a failure. Everything the host layer does to files,
// directories, locks and file systems, and to start and wait for the command interpreter,
// goes through one of these, so that a test can make any of them fail. Each is made once: a
// signal that interrupts one fails it with EINTR, and the calls that are made again then are
// made through HostCalls (host_calls.h), above the point where a test's faults come in.
// RealSystemCalls() is the host itself; it lives for the whole program.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int descriptor, void* buffer, size_t size) = 0;
  virtual ssize_t Write(int descriptor, const void* data, size_t size) = 0;
  // writev(2): the pieces one behind the other, in one write.
  virtual ssize_t Writev(int descriptor, const iovec* pieces, int count) = 0;
  virtual int Close(int descriptor) = 0;
  virtual int Stat(const std::string& path, struct stat* status) = 0;
  virtual int Fstat(int descriptor, struct stat* status) = 0;
  // lstat(2): the name itself, a symbolic link not followed.
  virtual int Lstat(const std::string& path, struct stat* status) = 0;
  virtual off_t Seek(int descriptor, off_t offset, int whence) = 0;
  virtual int Truncate(int descriptor, off_t length) = 0;
  // Renames without ever replacing `to` (RENAME_NOREPLACE); EINVAL where the file system
  // cannot do that atomically.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual int Link(const std::string& from, const std::string& to) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // The directory scan alone (opendir, readdir): the entries of a directory in the order the
  // host lists them, without "." and ".."; a symbolic link, or an entry whose type the file
  // system does not say, is Kind::kUnknown.
  // ScanDirectory looks at the unknown ones.
  virtual int ReadDirectory(const std::string& path, DirectoryEntries& entries) = 0;
  // flock(2): the turns of two runs in one directory.
  virtual int Lock(int descriptor, int operation) = 0;
  // fcntl(F_DUPFD_CLOEXEC): a descriptor of the program's own for one it was given.
  virtual int Duplicate(int descriptor) = 0;
  // statvfs(3): the file system that holds the path.
  virtual int StatFileSystem(const std::string& path, struct statvfs* status) = 0;
  // realpath(3): the absolute path with every link resolved, into `resolved`.
  virtual int RealPath(const std::string& path, std::string& resolved) = 0;
  // readlink(2): what the symbolic link at `path` holds, into `target`.
  virtual int ReadLink(const std::string& path, std::string& target) = 0;
  // access(2): 0 when the program may use the path as `mode` (R_OK, W_OK, X_OK) says.
  virtual int Access(const std::string& path, int mode) = 0;
  // Starts `program` with `arguments` (the first being its name), the caller's signal mask and
  // SIGPIPE as the caller left it (signals.h), standard input from /dev/null and standard output
  // and standard error on a pipe, whose reading end (non-blocking) the caller reads and closes; the
  // child is then waited for with WatchProcess and WaitProcess. `withChannel` gives it a second
  // pipe on its descriptor kChildChannelDescriptor (the bundled interpreter's channel to the run;
  // its reading end non-blocking too); without it, the child's descriptor 3 is closed, so that
  // nothing it inherited passes for one. On a failure nothing was started and nothing is left open.
  virtual int StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                           bool withChannel, ChildProcess& child) = 0;
  // pidfd_open(2): a descriptor that becomes readable when the child has ended, which the
  // caller closes; -1 where the host refuses one (ENOSYS before Linux 5.3, EPERM under some
  // seccomp filters).
  virtual int WatchProcess(pid_t pid) = 0;
  // waitpid(2) and kill(2), for a child that StartProcess started.
  virtual pid_t WaitProcess(pid_t pid, int* status, int options) = 0;
  virtual int SignalProcess(pid_t pid, int signal) = 0;
  // syncfs: puts what was written to the file system that holds the descriptor's file on
  // stable storage.
  virtual int SyncFileSystem(int descriptor) = 0;
  // ppoll(2): the one wait of the run (signals.h), with `mask` in force while it waits.
  virtual int Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
                   const sigset_t* mask) = 0;
};

SystemCalls& RealSystemCalls();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (standard input for
// reading, the others for writing), so that nothing the program opens later (the terminal, a
// file) takes one of them; made first at start-up, before anything else is opened. One that
// /dev/null cannot be opened on stays closed.
void OpenClosedStandardDescriptors();

// The directory scan that every reader of a directory makes: ReadDirectory, made again when a
// signal interrupts it (see HostCalls), then a Stat of each kUnknown entry for what it
// leads to. An entry gone since the scan, or a link that leads nowhere (ENOENT, ENOTDIR), is
// kNowhere; one whose look failed otherwise is kLookFailed with the errno value. Returns 0, or the
// errno value of the failed scan.
int ScanDirectory(SystemCalls& calls, const std::string& path, DirectoryEntries& entries);

// The outcome of writing a run of bytes: how many reached the file, and the errno value of
// the call that stopped (0 when it wrote less than asked without an error).
struct WriteOutcome {
  size_t written = 0;
  int error = 0;
  bool complete = false;
};

// What a write that takes only part of the bytes means: on a terminal or a pipe, that the
// rest is to follow; on a disk file, that there is no room for it (DOS reports that).
enum class ShortWrite { kGoOn, kStop };

// Writes the bytes until all are written or a call fails (or, with ShortWrite::kStop, comes
// up short); a failure is returned in the outcome, never raised. A write interrupted before
// it wrote anything is made again, unless an ending signal has been noted: then WriteAll
// raises RunEnding, with the bytes of the calls before in the file (with ShortWrite::kStop
// none: the first call that writes less than asked is the last).
WriteOutcome WriteAll(SystemCalls& calls, int descriptor, std::string_view bytes,
                      ShortWrite shortWrite = ShortWrite::kGoOn);
// The same for `first` and `second` behind it, in one call (Writev) while both have bytes left.
WriteOutcome WriteAll(SystemCalls& calls, int descriptor, std::string_view first,
                      std::string_view second, ShortWrite shortWrite = ShortWrite::kGoOn);

// Cuts a file to `length`, made again when a signal interrupts it (see HostCalls).
// Returns 0 or the errno value of the failure. When an ending signal raises RunEnding, the cut
// is tried once more before RunEnding goes on, so that the file still ends where it was to.
int TruncateFile(SystemCalls& calls, int descriptor, off_t length);

}  // namespace talmero
