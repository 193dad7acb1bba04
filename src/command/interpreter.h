#pragma once

#include <string_view>

#include "command/output.h"

namespace talmero {

// Runs one command line: DIR, REN or DEL with optional "> file"; anything else is "Bad
// command or file name". Returns 0 when the command did what it was asked, 1 otherwise.
// Nothing of the line ever reaches a host shell.
int RunCommandLine(std::string_view line, const CommandOutput& output);

}  // namespace talmero
