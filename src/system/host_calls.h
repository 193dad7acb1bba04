#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

#include "system/directory_entries.h"
#include "system/function_ref.h"
#include "system/system_calls.h"

namespace talmero {

// The calls that a signal may interrupt before they did anything, over whichever SystemCalls
// the program was given (the host's own, or a test's that makes any call fail): each is made
// again for as long as it fails with EINTR, so that its caller never sees that. Between two
// tries the signal is acted on: an ending one (signals.h) raises RunEnding, the call not made
// again; any other (a resize, a stop) is handed to `beforeAgain`, which may act on it (the
// console catching up) before the next try. Every other result, a failure with errno set
// included, is the call's, as SystemCalls says. The calls are still the given ones, made as
// often as they are tried; this holds only references, to them and to `beforeAgain`.
//
// Not every call is made again: a close that a signal interrupted has closed (Close), the reap
// of an interpreter that was killed must not end early (ReapKilled), and the reads and writes
// of a terminal or a pipe that wait through the one wait (signals.h) take the signal there
// (TryAgainAfterWait).
class HostCalls {
 public:
  // `beforeAgain` must outlive this (function_ref.h).
  explicit HostCalls(SystemCalls& calls, FunctionRef<void()> beforeAgain = {})
      : calls_(calls), beforeAgain_(beforeAgain) {}

  int Open(const std::string& path, int flags, mode_t mode) const;
  ssize_t Read(int descriptor, void* buffer, size_t size) const;
  ssize_t Write(int descriptor, const void* data, size_t size) const;
  ssize_t Writev(int descriptor, const iovec* pieces, int count) const;
  int Lstat(const std::string& path, struct stat* status) const;
  int Truncate(int descriptor, off_t length) const;
  int Rename(const std::string& from, const std::string& to) const;
  // `entries` is emptied before each try, so that it holds one whole scan.
  int ReadDirectory(const std::string& path, DirectoryEntries& entries) const;
  int Lock(int descriptor, int operation) const;
  int Duplicate(int descriptor) const;
  int SyncFileSystem(int descriptor) const;
  pid_t WaitProcess(pid_t pid, int* status, int options) const;

  // Closes the descriptor once, never again: Linux frees it even when a signal interrupts the
  // close, so a second close could take a descriptor opened meanwhile. An interrupted close
  // is one that worked (0); -1 with errno set for any other failure.
  int Close(int descriptor) const;

  // Waits for a child that was sent SIGKILL until it is reaped (waitpid without WNOHANG), made
  // again through every signal and raising nothing, not even for an ending one, which stays
  // noted: the kill has been sent and its end is at most a moment away. Returns what the last
  // waitpid returned (-1 with errno set where it failed otherwise, ECHILD for one already
  // reaped).
  pid_t ReapKilled(pid_t pid, int* status) const;

 private:
  // Makes `call` again while it fails with EINTR, acting on the signal between tries.
  template <typename Call>
  auto Again(Call call) const;

  SystemCalls& calls_;
  FunctionRef<void()> beforeAgain_;
};

// Whether a read or a write of a terminal, a pipe or a device that failed with `error` did
// nothing only for now: a signal interrupted it, or the descriptor was not ready (EINTR, EAGAIN,
// EWOULDBLOCK). Such a call is not made again at once but later, once the caller has waited for
// its readiness through the one wait (signals.h), which acts on the signal.
inline bool TryAgainAfterWait(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Makes `call` (which returns -1 with errno set on a failure) again while a signal interrupts
// it, acting on none: for a call that must not end early, whatever signal came (the terminal's
// own writes, the reap of a killed child). Returns what its last try returned.
template <typename Call>
auto RetryThroughSignals(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace talmero
