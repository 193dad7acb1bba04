#include "process/turn.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "system/ending.h"
#include "system/wait.h"

namespace talmero {

Turn Turn::ForCurrentDirectory(SystemCalls& calls) {
  return Turn(calls, calls.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
}

bool Turn::TryTake() {
  if (descriptor_ < 0) return true;
  if (RetryInterrupted([&] { return calls_.Lock(descriptor_, LOCK_EX | LOCK_NB); }) == 0)
    return true;
  if (errno == EWOULDBLOCK) return false;
  GiveUp();
  return true;
}

void Turn::Wait(Console& console) {
  // A lock has no readiness to wait for: it is tried again after each pause of the one wait,
  // which an ending signal cuts short.
  while (!TryTake()) WaitFor(calls_, console, {}, kRetryPause);
}

void Turn::GiveUp() {
  calls_.Close(descriptor_);
  descriptor_ = -1;
}

Turn::~Turn() {
  if (descriptor_ >= 0) calls_.Close(descriptor_);
}

}  // namespace talmero
