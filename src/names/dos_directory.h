#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_resolver.h"

namespace talmero {

// A host name that DOS does not see, with the reason as the interpreter says it
// (" has no DOS name and is not listed", ...).
struct NotListed {
  std::string name;
  std::string reason;
};

// What DOS sees of a host directory: the regular files and directories whose names are DOS
// names, one for each DOS name. Of names that DOS sees as one (case twins) it sees the one
// that a look-up of the name in capitals finds: the name in capitals itself, else the first
// in byte order. `notListed` holds each host name that it cannot see.
struct DosDirectory {
  DirectoryEntries host;
  std::vector<bool> visible;  // visible[i]: DOS sees entry i of `host` (a bit each)
  size_t visibleCount = 0;
  std::vector<NotListed> notListed;
};

// Reads the directory once. Raises PathNotFound when it is missing or no directory, other
// failures by their errno.
DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory, Place place);

// The host names of the regular files that DOS sees in a host directory and that match the
// pattern, in the order the host lists them. Raises as ReadDosDirectory does.
std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, Place place);

}  // namespace talmero
