#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/faulty_system_calls.h"
#include "system/system_calls.h"

namespace talmero::testing {

// What one faulty run does to the one call it strikes.
struct SweepFault {
  enum class Kind {
    kError,        // the call fails with `error` and does nothing
    kShort,        // a read or a write passes half of its bytes (a write of one: none)
    kSignal,       // an ending signal arrives: noted at the call (a call that waits is
                   // interrupted by it); an interpreter's call: the interpreter is killed there
    kWrappedKill,  // an interpreter's call: the interpreter is killed there, behind a shell
                   // wrapper that reports that as exit status 128 + SIGKILL
    kDiskFull,     // a write: it and every later write to a file (program's or interpreter's)
                   // fail with ENOSPC, as on a disk that has filled up
    kEveryWait,    // a wait (ppoll): it and every later one fail with `error`, as where the
                   // kernel has no memory left for them
  };
  long number = 0;  // the call's number in the run, counted from 1
  Kind kind = Kind::kError;
  int error = 0;
};

// One call that a run made, in the order made.
struct MadeCall {
  Call call;
  // The path, or the path that opened the descriptor; an open adds "for reading" or "for
  // writing".
  std::string path;
  bool byInterpreter = false;
};

// The system calls of one whole run in this process, for the fault sweep: the host's own,
// numbered in the order made, with planned faults. The command interpreter runs in
// this process too, behind StartProcess, through these same calls: its screen output is kept
// in a memory file that the run reads as it would read the pipe (its channel, when asked for,
// is another), and its exit status (or the SIGKILL that ended it) is what WaitProcess hands
// back. No child process is ever started; the running program is the bundled interpreter's
// neighbour `program` (what /proc/self/exe names).
// What the program writes to standard error (the failure report) is kept, never written.
class SweepSystemCalls : public SystemCalls {
 public:
  SweepSystemCalls(std::string program, std::vector<SweepFault> faults)
      : program_(std::move(program)), faults_(std::move(faults)) {}
  ~SweepSystemCalls() override;

  const std::vector<MadeCall>& made() const { return made_; }
  const std::string& standardError() const { return standardError_; }
  // Whether every planned fault was met.
  bool struck() const { return struck_ == faults_.size(); }
  // Descriptors that the program opened through these calls and has not closed.
  std::vector<std::string> OpenDescriptors() const;
  // For each file system that the program opened a regular file for writing on, and did not
  // flush since: the path of such a file.
  std::vector<std::string> Unflushed() const;

  int Open(const std::string& path, int flags, mode_t mode) override;
  ssize_t Read(int descriptor, void* buffer, size_t size) override;
  ssize_t Write(int descriptor, const void* data, size_t size) override;
  // As one Write of the pieces joined, as FaultySystemCalls does.
  ssize_t Writev(int descriptor, const iovec* pieces, int count) override;
  int Close(int descriptor) override;
  int Stat(const std::string& path, struct stat* status) override;
  int Fstat(int descriptor, struct stat* status) override;
  int Lstat(const std::string& path, struct stat* status) override;
  off_t Seek(int descriptor, off_t offset, int whence) override;
  int Truncate(int descriptor, off_t length) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int ReadDirectory(const std::string& path, DirectoryEntries& entries) override;
  int Lock(int descriptor, int operation) override;
  int Duplicate(int descriptor) override;
  int StatFileSystem(const std::string& path, struct statvfs* status) override;
  int RealPath(const std::string& path, std::string& resolved) override;
  int ReadLink(const std::string& path, std::string& target) override;
  int Access(const std::string& path, int mode) override;
  int StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                   bool withChannel, ChildProcess& child) override;
  int WatchProcess(pid_t pid) override;
  int Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
           const sigset_t* mask) override;
  pid_t WaitProcess(pid_t pid, int* status, int options) override;
  int SignalProcess(pid_t pid, int signal) override;
  int SyncFileSystem(int descriptor) override;

 private:
  // What becomes of a call.
  enum class Outcome { kMade, kFailed, kShort, kInterrupted };

  // Numbers the call and tells what becomes of it; a failure has errno set. The interpreter
  // killed at this call raises InterpreterKilled; after that, its calls fail.
  Outcome Enter(Call call, const std::string& path);
  std::string PathOf(int descriptor) const;
  void Opened(int descriptor, const std::string& path);
  // Runs the interpreter's command line here, its screen output to `output` and its channel
  // to `channel` (-1: none); returns the wait status of its end.
  int RunInterpreter(const std::vector<std::string>& arguments, int output, int channel);

  SystemCalls& real_ = RealSystemCalls();
  std::string program_;
  std::vector<SweepFault> faults_;      // by their numbers
  size_t struck_ = 0;                   // how many of them were met
  const SweepFault* killer_ = nullptr;  // the fault that killed the interpreter
  bool diskFull_ = false;
  int waitsFail_ = 0;                     // the errno value of every ppoll from here on, 0 for none
  std::map<dev_t, std::string> written_;  // file systems written to, each with one file
  std::set<dev_t> flushed_;
  std::vector<MadeCall> made_;
  std::string standardError_;
  std::map<int, std::string> paths_;  // the open descriptors and what opened them
  std::map<int, bool> byInterpreter_;
  bool inInterpreter_ = false;
  bool killed_ = false;
  std::map<pid_t, int> children_;  // stand-in children and their wait status
  pid_t nextPid_ = 1 << 30;        // pids that no process has
};

}  // namespace talmero::testing
