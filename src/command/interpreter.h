#pragma once

#include <string_view>

#include "command/output.h"
#include "platform/system_calls.h"

namespace talmero {

// Runs one command line: DIR, REN (or RENAME) and DEL (or ERASE), command words in any case,
// with an optional "> file" or ">> file"; anything else is "Bad command or file name".
// Returns 0 when the command did what it was asked, 1 otherwise. Every file operation goes
// through `calls`; nothing of the line ever reaches a host shell.
int RunCommandLine(std::string_view line, const CommandOutput& output,
                   SystemCalls& calls = RealSystemCalls());

}  // namespace talmero
