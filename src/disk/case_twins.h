#pragma once

#include <string>
#include <vector>

#include "names/name_resolver.h"

namespace talmero {

// The host paths of the regular files beside `host` that DOS sees under its name (its case
// twins), which a write that replaces the name, or its deletion, removes too; a directory is
// never among them. Raises PathFileAccessError because "Has a read-only case twin", about what
// `context` names, when one of them is read-only, before anything is removed, and what the
// scan of the directory and the look at each twin raise.
std::vector<std::string> TwinsToReplace(NameResolver& names, const HostName& host,
                                        const ErrorContext& context, NameResolver::Misses misses);

// Removes them, telling `names`; one that is gone already is no failure, any other failure is
// raised by its errno, about the twin's path.
void RemoveTwins(NameResolver& names, const HostName& host, const std::vector<std::string>& twins,
                 Place place);

}  // namespace talmero
