#include "files/descriptor_source.h"

#include <algorithm>
#include <cerrno>

#include "errors/dos_error.h"
#include "system/host_calls.h"
#include "system/signals.h"

namespace talmero {

size_t DescriptorSource::Read(char* buffer, size_t size) {
  if (left_) {
    if (*left_ <= 0) return 0;
    size = static_cast<size_t>(std::min(static_cast<off_t>(size), *left_));
  }
  ssize_t got = -1;
  do {
    WaitUntilReady(calls_, console_, descriptor_, POLLIN, readiness_);
    got = calls_.Read(descriptor_, buffer, size);
  } while (got < 0 && TryAgainAfterWait(errno));
  if (got < 0) throw HostError(errno, Place::kReadLine, "read", path_);
  if (got == 0 && left_) {
    // Cut while it was read: what the open saw is gone, and a last line made of what is left
    // would be one the file never held.
    throw RunError(ErrorNumberFromErrno(EIO), ErrorContext(Place::kReadLine, "read", path_),
                   kBecameShorterWords);
  }
  if (left_) *left_ -= got;
  return static_cast<size_t>(got);
}

}  // namespace talmero
