#pragma once

#include "system/console.h"
#include "system/system_calls.h"

namespace talmero {

// A run's hold on its current directory: two runs started in one directory take turns, so
// that they never share the work files and the log. It is a lock on the directory itself, so
// it creates no file; the kernel lets go of it when the process ends, however it ends.
class Turn {
 public:
  // The current directory's lock, not yet taken. A directory that cannot be opened, or a
  // file system without such locks (some network shares), gives no turns: the run then goes
  // ahead, as it did before there were turns.
  static Turn ForCurrentDirectory(SystemCalls& calls);

  // Takes the turn if no other run holds it; false when the caller has to wait for it.
  bool TryTake();
  // Waits until the other run has ended: the turn is tried again after each pause of the one
  // wait (wait.h), which shows the screen first. Raises RunEnding when an ending signal
  // arrives while it waits, or had arrived before.
  void Wait(Console& console);

  Turn(Turn&& other) noexcept : calls_(other.calls_), descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
  }
  Turn& operator=(Turn&&) = delete;
  ~Turn();

 private:
  Turn(SystemCalls& calls, int descriptor) : calls_(calls), descriptor_(descriptor) {}
  // Goes ahead without turns.
  void GiveUp();
  SystemCalls& calls_;
  int descriptor_;
};

}  // namespace talmero
