#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host_names.h"

namespace talmero {

// The command interpreter to start: COMSPEC when the environment has it (leading blanks
// skipped), otherwise talmero-command beside the running program or, installed, in
// ../libexec/talmero/ from its directory.
std::string CommandInterpreterPath();

// Runs the command line (cut to 255 characters) through the command interpreter as
// "<interpreter> /C <command line>", with standard input from /dev/null and everything it
// writes handed to `console` as it arrives. The console is released around it.
// The interpreter's exit status is not examined; only a failure to start it raises, after the
// screen has been reclaimed: FileNotFound for a missing interpreter, OutOfMemory, and so on.
// `names` forgets its cache, since the command may have changed any directory.
void RunCommand(Console& console, HostNames& names, std::string_view commandLine);

}  // namespace talmero
