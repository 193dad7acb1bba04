/*
 * Makes runs started in one directory take turns through an exclusive lock on that directory; a
 * negative descriptor means there are no turns, and the run then goes ahead at once.
 */
#include "process/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "errors/dos_error.h"
#include "system/run_ending.h"

namespace talmero {

RunLock RunLock::ForCurrentDirectory(SystemCalls& calls) {
  const int descriptor = calls.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (descriptor < 0 && errno == EACCES) {
    throw RunErrorFromErrno(EACCES, Place::kUnknown).About("open directory", ".");
  }
  return RunLock(calls, descriptor);
}

bool RunLock::TryTake() {
  if (descriptor_ < 0) return true;
  if (RetryInterrupted([&] { return calls_.Lock(descriptor_, LOCK_EX | LOCK_NB); }) == 0)
    return true;
  // Another holder is the one failure that makes the caller wait; after any other, true lets the
  // run proceed without a lock.
  if (errno == EWOULDBLOCK) return false;
  GiveUp(errno);
  return true;
}

void RunLock::Wait(Console& console) {
  if (descriptor_ < 0) return;
  console.BeforeBlocking();
  const int locked = RetryInterrupted([&] { return calls_.Lock(descriptor_, LOCK_EX); },
                                      [&] { console.BeforeBlocking(); });
  if (locked != 0) GiveUp(errno);
}

void RunLock::GiveUp(int error) {
  calls_.Close(descriptor_);
  // Keeps the destructor from closing the descriptor again.
  descriptor_ = -1;
  noTurnsError_ = error;
}

RunLock::~RunLock() {
  if (descriptor_ >= 0) calls_.Close(descriptor_);
}

}  // namespace talmero
