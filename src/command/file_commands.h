#pragma once

#include <string>
#include <vector>

#include "command/output.h"
#include "platform/host_names.h"

namespace talmero {

// REN old new: renames a file within its directory; never replaces an existing file.
int RunRename(HostNames& names, const std::vector<std::string>& arguments,
              const CommandOutput& output);

// DEL pattern: deletes every matching file, skipping read-only ones; never asks.
int RunDelete(HostNames& names, const std::vector<std::string>& arguments,
              const CommandOutput& output);

}  // namespace talmero
