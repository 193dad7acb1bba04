#pragma once

#include <string>
#include <string_view>

#include "names/name_resolver.h"

namespace talmero {

// The DOS read-only attribute on the host: a regular file without its owner's write bit is
// read-only, for root as well. Nothing is changed, nothing raised.
bool IsReadOnlyMode(unsigned mode);
// The same for a path; false when the path cannot be looked at.
bool IsReadOnlyFile(SystemCalls& calls, const std::string& path);
// The same for a name that a look-up found, using the mode it saw when it has one.
bool IsReadOnlyFile(SystemCalls& calls, const HostName& host);

// What a failure report says of a read-only file.
inline constexpr std::string_view kReadOnlyWords =
    "Read-only file (no write permission for its owner)";

// Removes a file as DOS removes one: never one that is read-only. kFailed leaves the host's
// reason in errno; nothing is raised.
enum class Removal { kRemoved, kReadOnly, kFailed };
Removal RemoveUnlessReadOnly(SystemCalls& calls, const std::string& path);

}  // namespace talmero
