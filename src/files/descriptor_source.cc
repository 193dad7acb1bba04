#include "files/descriptor_source.h"

#include <algorithm>
#include <cerrno>

#include "errors/dos_error.h"
#include "system/run_ending.h"

namespace talmero {

size_t DescriptorSource::Read(char* buffer, size_t size) {
  if (left_) {
    if (*left_ <= 0) return 0;
    size = std::min(size, static_cast<size_t>(*left_));
  }
  console_.BeforeBlocking();
  const ssize_t got = RetryInterrupted([&] { return calls_.Read(descriptor_, buffer, size); },
                                       [this] { console_.BeforeBlocking(); });
  if (got < 0) throw RunErrorFromErrno(errno, Place::kReadLine);
  if (left_) *left_ = got == 0 ? 0 : *left_ - got;
  return static_cast<size_t>(got);
}

}  // namespace talmero
