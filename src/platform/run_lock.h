#pragma once

#include "platform/console.h"

namespace talmero {

// A run's hold on its current directory: two runs started in one directory take turns, so
// that they never share the work files and the log. It is a lock on the directory itself, so
// it creates no file; the kernel lets go of it when the process ends, however it ends.
class RunLock {
 public:
  // Waits until no other run holds the current directory, telling `console` first when it
  // has to wait. A file system without such locks (some network shares) gives no turns: the
  // run then goes ahead, as it did before there were turns.
  static RunLock WaitForTurn(Console& console);

  RunLock(RunLock&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  RunLock& operator=(RunLock&&) = delete;
  ~RunLock();

 private:
  explicit RunLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace talmero
