#pragma once

#include <string>
#include <string_view>

#include "names/name_resolver.h"

namespace talmero {

// A DOS file name or pattern cut into its directory part (with its separator, or a drive
// alone) and its last component, the name or pattern, without trailing blanks. The parts view
// the text given, which must outlive them.
struct DosPath {
  std::string_view directoryPart;
  std::string_view pattern;
};
DosPath SplitDosPath(std::string_view dosPath);

// The host directory that a directory part names ("." when it is empty). Raises PathNotFound
// when it is missing or is not a directory, about what `context` names, and what the look-up
// raises.
std::string ResolveDirectory(NameResolver& names, std::string_view directoryPart,
                             const ErrorContext& context);

}  // namespace talmero
