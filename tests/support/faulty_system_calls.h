#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "system/system_calls.h"

namespace talmero::testing {

enum class Call {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kStat,
  kFstat,
  kSeek,
  kTruncate,
  kRenameNoReplace,
  kLink,
  kRename,
  kUnlink,
  kReadDirectory,
  kLock,
  kDuplicate,
  kStatFileSystem,
  kRealPath,
  kReadLink,
  kAccess,
  kStartProcess,
  kWaitProcess,
  kSignalProcess,
  kSyncFileSystem,
  kWatchProcess,
  kPoll,
  kLstat,
};

// The bytes of a gathered write's pieces, one behind the other.
std::string JoinedPieces(const iovec* pieces, int count);

// The call's name as the log writes it: "open", "read", "readDirectory", ...
const char* NameOf(Call call);

// One planned failure: the `nth` call of a kind (counted from 1, among the calls whose path,
// or the path that opened their descriptor, contains `pathPart`) fails with `error`. For a
// read or a write, `shortTo` instead lets that call pass only so many bytes.
struct Fault {
  Call call;
  int nth = 1;
  int error = 0;
  std::string pathPart = {};
  long shortTo = -1;
  bool everyTime = false;  // the nth call and every matching call after it
  bool wholePath = false;  // the path must be `pathPart` itself, not hold it
  // For StartProcess: nothing is started; a child stands in whose output is `output` (and
  // whose channel holds `channel`, when it has one) and that ends by a signal, `killedBy`, or
  // else with the exit status `exitStatus`. Its pipes go by the paths "(interpreter output)"
  // and "(interpreter channel)".
  int killedBy = 0;
  std::string output = {};
  std::string channel = {};
  int exitStatus = -1;
  // For ReadLink: instead of failing, the link holds this (where the running program is).
  std::string linkTarget = {};
  // Instead of failing: this process gets the signal just before the call is made (for the
  // one wait, between its check and ppoll), and the call goes on as planned otherwise.
  int raise = 0;
  // For Poll: the wait is made without its time-out, so that only a signal or a ready
  // descriptor ends it.
  bool untimed = false;
  // When not negative: the call is made only once a byte can be read from this descriptor
  // (the test holds the call there until it has seen what it wants to see).
  int pauseOn = -1;
  // When set: run just before the call is made, which then goes on as planned otherwise (the
  // test plays another program that changes a file between two calls of the run).
  std::function<void()> before = {};
};

// The host's system calls, with planned failures and a log of every call ("open PATH",
// "read PATH 65536", "write PATH 42", ...), the path being the one that opened the
// descriptor. Tests make any call fail or come up short at the Nth time with any errno.
class FaultySystemCalls : public SystemCalls {
 public:
  void Plan(Fault fault) { faults_.push_back({fault, 0}); }
  const std::vector<std::string>& log() const { return log_; }
  // How many calls of a kind were made on paths containing `pathPart`.
  int Count(Call call, const std::string& pathPart = "") const;

  int Open(const std::string& path, int flags, mode_t mode) override;
  ssize_t Read(int descriptor, void* buffer, size_t size) override;
  ssize_t Write(int descriptor, const void* data, size_t size) override;
  // As one Write of the pieces joined: the log and the faults see one write of all the bytes.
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
  pid_t WaitProcess(pid_t pid, int* status, int options) override;
  int SignalProcess(pid_t pid, int signal) override;
  int SyncFileSystem(int descriptor) override;
  int WatchProcess(pid_t pid) override;
  int Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
           const sigset_t* mask) override;

 private:
  struct Planned {
    Fault fault;
    int seen;
  };
  // Logs the call; the fault that strikes it, if any.
  const Fault* Strike(Call call, const std::string& path, const std::string& detail = "");
  std::string PathOf(int descriptor) const;

  SystemCalls& real_ = RealSystemCalls();
  std::vector<Planned> faults_;
  std::vector<std::pair<Call, std::string>> calls_;
  std::vector<std::string> log_;
  std::map<int, std::string> paths_;
  // Stand-in children: their pid and the signal that ends them.
  std::map<pid_t, int> standIns_;
};

}  // namespace talmero::testing
