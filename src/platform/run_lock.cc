#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace talmero {

RunLock RunLock::WaitForTurn(Console& console) {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return RunLock(-1);
  if (::flock(directory, LOCK_EX | LOCK_NB) == 0) return RunLock(directory);
  if (errno == EWOULDBLOCK) {
    int locked;
    do {
      console.BeforeBlocking();
      locked = ::flock(directory, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return RunLock(directory);
  }
  ::close(directory);
  return RunLock(-1);
}

RunLock::~RunLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace talmero
