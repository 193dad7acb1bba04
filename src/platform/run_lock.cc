/*
 * Takes turns through an exclusive flock on the current directory. A negative descriptor means
 * there is no lock to wait for, so the run goes ahead.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/run_ending.h"

namespace talmero {

RunLock RunLock::ForCurrentDirectory() {
  return RunLock(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool RunLock::TryTake() {
  if (descriptor_ < 0) return true;
  if (RetryInterrupted([&] { return ::flock(descriptor_, LOCK_EX | LOCK_NB); }) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  // Any failure but a lock held elsewhere counts as having the turn.
  GiveUp();
  return true;
}

void RunLock::Wait(Console& console) {
  if (descriptor_ < 0) return;
  console.BeforeBlocking();
  const int locked = RetryInterrupted([&] { return ::flock(descriptor_, LOCK_EX); },
                                      [&] { console.BeforeBlocking(); });
  if (locked != 0) GiveUp();
}

void RunLock::GiveUp() {
  ::close(descriptor_);
  // Keeps the destructor from closing the descriptor again.
  descriptor_ = -1;
}

RunLock::~RunLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace talmero
