#include "disk/regular_file.h"

#include <fcntl.h>

#include <cerrno>

#include "errors/dos_error.h"
#include "system/host_calls.h"

namespace talmero {

int OpenRegularFile(SystemCalls& calls, const std::string& path, int flags, mode_t mode,
                    struct stat& status, const ErrorContext& context,
                    FunctionRef<void()> beforeAgain) {
  const auto notRegular = [&] {
    return RunError(ErrorNumber::kPathFileAccessError, context, kNotARegularFileWords);
  };
  const int descriptor =
      HostCalls(calls, beforeAgain).Open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (descriptor < 0) {
    // A FIFO without a reader refuses a write-only open (ENXIO), a device without its driver
    // fails: whatever the host said, the name is no file. A symbolic link that O_NOFOLLOW
    // refused is the caller's to tell.
    const int error = errno;
    const bool refusedLink = error == ELOOP && (flags & O_NOFOLLOW) != 0;
    struct stat named;
    if (error != ENOENT && error != EEXIST && !refusedLink && calls.Stat(path, &named) == 0 &&
        !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
      throw notRegular();
    }
    errno = error;
    return -1;
  }
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    // Created by this open: a new, empty regular file, which needs no look.
    status = {};
    status.st_mode = S_IFREG | (mode & ~S_IFMT);
    return descriptor;
  }
  if (calls.Fstat(descriptor, &status) != 0) {
    const int error = errno;
    calls.Close(descriptor);
    throw HostError(error, context.place, "look at", path);
  }
  if (!S_ISREG(status.st_mode)) {
    calls.Close(descriptor);
    throw notRegular();
  }
  return descriptor;
}

}  // namespace talmero
