#pragma once

#include <sys/stat.h>

#include <functional>

#include "names/name_resolver.h"

namespace talmero {

// A file opened for writing a new content into.
struct OutputOpen {
  int descriptor = -1;
  bool created = false;  // made by this open: a new, empty regular file
};

// Opens the file that an Output open or the interpreter's ">" writes, never through a link:
// with O_NOFOLLOW (and, for a name that `host` says is not there, O_EXCL) through
// OpenRegularFile, never O_TRUNC. An existing target that is a symbolic link (one that leads
// nowhere included) or a regular file with more than one name is replaced instead: the name
// is removed and a regular file created under it exclusively, and `names` is told, so that no
// other name's content ever changes. The links are seen by the open and its fstat alone.
// `status` gets the open file's. Raises what OpenRegularFile raises; PathFileAccessError
// because of kReadOnlyWords for a read-only file that is to be replaced; a failed look at the
// file a link leads to by its errno, about "look at" the path; a failed removal by its errno,
// about "remove" the path. Returns a descriptor of -1 with errno set when an open failed
// otherwise (EEXIST: the name was made meanwhile); the caller owns the descriptor.
OutputOpen OpenForOutput(
    NameResolver& names, const HostName& host, struct stat& status, Place place,
    const std::function<void()>& beforeAgain = [] {});

}  // namespace talmero
