/*
 * Opens a file for new content without writing through a symbolic link or into a file that has a
 * second name. A missing name is created exclusively; an existing one is opened first, and the
 * result of that open decides whether the file is kept or unlinked and made anew. A file that is
 * kept still holds its old content, since nothing here truncates it.
 */
#include "disk/output_file.h"

#include <fcntl.h>

#include <cerrno>

#include "disk/read_only.h"
#include "disk/regular_file.h"
#include "errors/dos_error.h"

namespace talmero {
namespace {

RunError ReadOnly(Place place) {
  return RunError(ErrorNumber::kPathFileAccessError, place).Because(kReadOnlyWords);
}

}  // namespace

OutputOpen OpenForOutput(NameResolver& names, const HostName& host, struct stat& status,
                         Place place, const std::function<void()>& beforeAgain) {
  SystemCalls& calls = names.calls();
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW;
  if (!host.exists) {
    return OutputOpen{
        OpenRegularFile(calls, host.path, kFlags | O_EXCL, 0666, status, place, beforeAgain), true};
  }
  const int descriptor =
      OpenRegularFile(calls, host.path, kFlags, 0666, status, place, beforeAgain);
  if (descriptor >= 0) {
    if (status.st_nlink <= 1) return OutputOpen{descriptor, false};
    // Another name has this file: it is left to that name.
    calls.Close(descriptor);
    if (IsReadOnlyMode(status.st_mode)) throw ReadOnly(place);
  } else if (errno == ELOOP) {
    // A symbolic link (O_NOFOLLOW): what it leads to is left as it is, unless DOS sees it as a
    // read-only file.
    struct stat led;
    if (calls.Stat(host.path, &led) == 0) {
      if (IsReadOnlyMode(led.st_mode)) throw ReadOnly(place);
    } else if (errno != ENOENT && errno != ENOTDIR && !CannotBeLookedAt(errno)) {
      throw RunErrorFromErrno(errno, place).About("look at", host.path);
    }
  } else {
    // Any other failure goes back with errno as the open left it.
    return OutputOpen{};
  }
  if (calls.Unlink(host.path) != 0 && errno != ENOENT) {
    throw RunErrorFromErrno(errno, place).About("remove", host.path);
  }
  const int created =
      OpenRegularFile(calls, host.path, kFlags | O_EXCL, 0666, status, place, beforeAgain);
  if (created < 0) {
    // The old name is gone though no new file took its place, so a removal is noted, not a
    // replacement. The open's errno is saved around that call because the caller reads it.
    const int error = errno;
    names.NoteRemoved(host.directory);
    errno = error;
    return OutputOpen{};
  }
  names.NoteReplaced(host.directory, host.leaf);
  return OutputOpen{created, true};
}

}  // namespace talmero
