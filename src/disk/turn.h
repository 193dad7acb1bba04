#pragma once

#include "console/console.h"
#include "system/system_calls.h"

namespace talmero {

// A run's hold on its current directory: two runs started in one directory take turns, so
// that they never share the work files and the log. It is a lock on the directory itself, so
// it creates no file; the kernel lets go of it when the process ends, however it ends.
class Turn {
 public:
  // The current directory's lock, not yet taken. A directory that cannot be opened raises
  // its cause ("cannot open directory .: Permission denied" for one that may be entered but
  // not read, mode 0733; too many open files, ...): no turn can be taken there. A file system
  // without such locks (some network shares) gives no turns: the run then goes ahead, as it
  // did before there were turns.
  static Turn ForCurrentDirectory(SystemCalls& calls);

  // Takes the turn if no other run holds it; false when the caller has to wait for it. A lock
  // that fails for another reason than a file system without locks (MeansNoLocks) raises its
  // cause.
  bool TryTake();
  // Waits until the other run has ended: the turn is tried again after each pause of the one
  // wait (signals.h), which shows the screen first. Raises RunEnding when an ending signal
  // arrives while it waits, or had arrived before.
  void Wait(Console& console);
  // Why the run goes ahead without turns once TryTake or Wait found the file system without
  // locks: the host's errno (ENOLCK, EOPNOTSUPP, EINVAL, EBADF); 0 otherwise.
  int noTurnsError() const { return noTurnsError_; }

  Turn(Turn&& other) noexcept
      : calls_(other.calls_), descriptor_(other.descriptor_), noTurnsError_(other.noTurnsError_) {
    other.descriptor_ = -1;
  }
  Turn& operator=(Turn&&) = delete;
  ~Turn();

 private:
  Turn(SystemCalls& calls, int descriptor) : calls_(calls), descriptor_(descriptor) {}
  // Goes ahead without turns, for the host's reason `error`.
  void GiveUp(int error);
  SystemCalls& calls_;
  int descriptor_;
  int noTurnsError_ = 0;
};

}  // namespace talmero
