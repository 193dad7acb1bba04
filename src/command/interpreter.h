#pragma once

#include <string_view>

#include "command/output.h"
#include "system/system_calls.h"

namespace talmero {

// The exit status of a command that could not tell the run what it was to tell: neither 0 nor
// 1, which are the command's own, so that the run fails it.
inline constexpr int kChannelLost = 2;

// Runs one command line: DIR, REN (or RENAME) and DEL (or ERASE), command words in any case,
// with an optional "> file" or ">> file"; anything else is "Bad command or file name". Names
// are taken in capitals, as DOS takes them, so they find the files the program finds. Normal
// output goes to `out` or the redirection target, messages to `err`. A command that fails,
// or whose target cannot take all of its output, leaves no target behind. Returns 0 when the
// command did what it was asked, 1 otherwise. Every file operation goes through `calls`;
// nothing of the line ever reaches a host shell. With a `channel` (a descriptor, -1 for none),
// the run that started the interpreter is told there what DIR did not list and what the host
// said of a failure (see interpreter_channel); a command whose record could not be written
// there fails, leaves no target, and returns kChannelLost instead, so that the run knows.
int RunCommandLine(std::string_view line, int out, int err, SystemCalls& calls = RealSystemCalls(),
                   int channel = -1);

}  // namespace talmero
