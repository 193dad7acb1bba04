#pragma once

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "names/name_resolver.h"
#include "system/function_ref.h"

namespace talmero {

// What a failure report says of a name to be written that is a directory.
inline constexpr std::string_view kIsADirectoryWords = "Is a directory";

// A file opened for writing a new content into.
struct OutputOpen {
  int descriptor = -1;
  bool created = false;  // a new, empty regular file made by this open
  // Where an existing file was cut and written in place: the device its open's fstat gave. A
  // created file has none: it lies on its directory's file system.
  std::optional<dev_t> device;
};

// Whether the name to be written (its host path, and its file as lstat saw it) must be left
// alone: the name of the file being read.
using BeingRead = FunctionRef<bool(const std::string& path, const struct stat&)>;

// Opens the file that an Output open or the interpreter's ">" writes, as a new file. The DOS
// name is looked up with `misses`, into `host` (whose buffers serve again), which ends as the
// name that was opened. A name that is not there is created exclusively; an
// existing one is looked at once (lstat): a directory, a FIFO or a device (also behind a link)
// is refused, and so is a read-only file (also behind a link) and the file being read; any
// other (a regular file, a symbolic link, one that leads nowhere included, a file of several
// links) loses its name to a new regular file, made exclusively beside it and renamed over it,
// so that no other name's content changes, the name is never missing, and a reader of the old
// file keeps it whole. Where the new file may not take the name (EACCES, EPERM: a sticky
// directory, another user's file) but the old one has one link, that one is opened without
// following links, cut, and written in place. A name made meanwhile (EEXIST) is looked at and
// checked again, three times at most. Every case twin of the name is removed once the file is
// open; `names` is told of everything. Never O_TRUNC. Raises PathFileAccessError because
// kIsADirectoryWords, kReadOnlyWords, "Is the file being read" or kNotARegularFileWords for a
// refused name, about "create" its path (about what `context` names where the open itself
// finds no regular file); what the look-up raises; and a failed look, create or replacement by
// its errno, about "look at", "create" or "replace" the path. Nothing this open created is left
// when it raises. An interrupted call is made again after `beforeAgain`; an ending signal
// raises RunEnding. The caller owns the descriptor.
OutputOpen OpenForWriting(NameResolver& names, std::string_view dosName, HostName& host,
                          const ErrorContext& context, NameResolver::Misses misses,
                          BeingRead beingRead, FunctionRef<void()> beforeAgain = {});

}  // namespace talmero
