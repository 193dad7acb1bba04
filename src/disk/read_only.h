#pragma once

#include <string>
#include <string_view>

#include "names/name_resolver.h"

namespace talmero {

// The DOS read-only attribute on the host: a regular file without its owner's write bit is
// read-only, for root as well. Nothing is changed, nothing raised.
bool IsReadOnlyMode(unsigned mode);
// The same for a path; false when it is gone (ENOENT, ENOTDIR). A look that failed otherwise
// is raised by its errno, about "look at" the path.
bool IsReadOnlyFile(SystemCalls& calls, const std::string& path, Place place);
// The same for a name that a look-up found, using the mode it saw when it has one.
bool IsReadOnlyFile(SystemCalls& calls, const HostName& host, Place place);

// What a failure report says of a read-only file.
inline constexpr std::string_view kReadOnlyWords =
    "Read-only file (no write permission for its owner)";

// Removes a file as DOS removes one: never one that is read-only, nor one that could not be
// looked at (it might be). kFailed leaves the host's reason in errno; nothing is raised.
enum class Removal { kRemoved, kReadOnly, kFailed };
Removal RemoveUnlessReadOnly(SystemCalls& calls, const std::string& path);

}  // namespace talmero
