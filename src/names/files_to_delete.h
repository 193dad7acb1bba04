#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_resolver.h"

namespace talmero {

// Whether a name without wildcards may name a file that DIR does not list (a host name that
// is no DOS name).
enum class PlainName { kAnyHostName, kDosNameOnly };

// The regular files that a deletion of a DOS name or pattern (in capitals) names.
struct FilesToDelete {
  std::string directory;           // the host directory that holds them
  std::vector<std::string> names;  // their host names in it, in the order the host lists them
  std::optional<HostName> named;   // without wildcards: what the look-up of the name found
};

// With wildcards in its last component: every regular file that DOS sees in the directory and
// that matches (see MatchingFiles). Without: the regular file that the name finds. No names
// when nothing matches. Raises PathNotFound for a missing directory, UnreadableDirectory for a
// name without wildcards missing in a directory that cannot be read (it may be there in
// another case), and what the look-up and the scan raise, each failure that names no path of
// its own about what `context` names; removes nothing.
FilesToDelete FindFilesToDelete(NameResolver& names, std::string_view dosPath,
                                const ErrorContext& context, PlainName plainName);

}  // namespace talmero
