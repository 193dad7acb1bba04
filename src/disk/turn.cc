#include "disk/turn.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "errors/dos_error.h"
#include "system/host_calls.h"
#include "system/signals.h"

namespace talmero {

Turn Turn::ForCurrentDirectory(SystemCalls& calls) {
  const int descriptor = HostCalls(calls).Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // Without the directory there is no turn, and two runs would share the work files.
  if (descriptor < 0) throw HostError(errno, Place::kUnknown, "open directory", ".");
  return Turn(calls, descriptor);
}

bool Turn::TryTake() {
  if (descriptor_ < 0) return true;
  if (HostCalls(calls_).Lock(descriptor_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  if (!MeansNoLocks(errno)) throw HostError(errno, Place::kUnknown, "lock directory", ".");
  GiveUp(errno);
  return true;
}

void Turn::Wait(Console& console) {
  // A lock has no readiness to wait for: it is tried again after each pause of the one wait,
  // which an ending signal cuts short.
  while (!TryTake()) WaitFor(calls_, console, {}, kRetryPause);
}

void Turn::GiveUp(int error) {
  calls_.Close(descriptor_);
  descriptor_ = -1;
  noTurnsError_ = error;
}

Turn::~Turn() {
  if (descriptor_ >= 0) calls_.Close(descriptor_);
}

}  // namespace talmero
