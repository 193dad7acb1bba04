#pragma once

#include <string_view>

#include "config/settings.h"
#include "files/text_files.h"

namespace talmero {

// Reads the configuration file `name` as file `number` (left open for the caller to close). A line
// whose first six characters, in capitals, are NEWDIR, OUTDIR or LOGDIR sets that value: the
// line from its first blank on, in capitals; the last such line counts. Raises what opening
// and reading raise, and IllegalFunctionCall for a key line without a blank.
Settings ReadConfiguration(TextFiles& files, int number, std::string_view name);

}  // namespace talmero
