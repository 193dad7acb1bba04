#pragma once

#include <string>
#include <vector>

#include "command/output.h"
#include "names/name_resolver.h"

namespace talmero {

// REN old new (or RENAME): renames a file within its directory; never replaces an existing
// file, also where the file system cannot rename atomically without replacing.
CommandStatus RunRename(NameResolver& names, const std::vector<std::string>& arguments,
                        CommandOutput& output);

// DEL pattern (or ERASE): deletes every matching file that DIR would list, skipping read-only
// ones; never asks.
CommandStatus RunDelete(NameResolver& names, const std::vector<std::string>& arguments,
                        CommandOutput& output);

}  // namespace talmero
