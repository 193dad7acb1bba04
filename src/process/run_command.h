#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "names/name_resolver.h"
#include "system/console.h"

namespace talmero {

// The command interpreter to start: COMSPEC when the environment has it (leading blanks
// skipped), otherwise the bundled one, found through `calls` in the program's own directory
// (/proc/self/exe; when that cannot be read, the name the program was started under).
// Never fails: a path that names nothing fails when the interpreter is started.
std::string CommandInterpreterPath(SystemCalls& calls);

// The bundled talmero-command: beside the running program (the build tree) when the program
// may run it there, else, installed, in ../libexec/talmero/ from its directory; never from
// the current directory or PATH. Empty when the program's own directory is not known.
std::string BundledInterpreterPath(SystemCalls& calls,
                                   const std::optional<std::string>& ownDirectory);

// A command that did not do its work (an exit status other than 0): its line, its status and
// the last line it wrote to the screen, for the failure report.
struct FailedCommand {
  std::string commandLine;
  int exitStatus = 0;
  std::string lastLine;
};

// Runs the command line through the command interpreter as
// "<interpreter> /C <command line>", with standard input from /dev/null and everything it
// writes handed to `console` as it arrives. The console is released around it.
// The interpreter's exit status is not examined by the run; a status other than 0 is returned
// for the failure report. A line of more than 255 characters, or one
// holding a NUL, raises IllegalFunctionCall before anything runs; a failure to start the
// interpreter raises after the console has been reclaimed: FileNotFound for a missing
// interpreter, OutOfMemory, and so on.
// `names` forgets its cache, since the command may have changed any directory.
std::optional<FailedCommand> RunCommand(Console& console, NameResolver& names,
                                        std::string_view commandLine);

}  // namespace talmero
