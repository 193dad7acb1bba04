#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_resolver.h"
#include "console/console.h"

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

// What the host told the bundled interpreter when a command could not do its work: the
// operation, the host path and the host's words ("create", "SDAFILE.DOC", "Permission denied").
struct HostFailure {
  std::string operation;
  std::string path;
  std::string words;
};

// A command that did not do its work (exit status 1): its line, its status, the last line it
// wrote to the screen and, from the bundled interpreter, what the host said, for the failure
// report.
struct FailedCommand {
  std::string commandLine;
  int exitStatus = 0;
  std::string lastLine;
  std::optional<HostFailure> hostFailure;
};

// A name that the bundled interpreter's DIR saw and did not list, and why ("no DOS name",
// "case twin of in/NEWS.SDA"), by its host path.
struct UnlistedName {
  std::string why;
  std::string path;
};

// What a command left for the run: how it failed, when it did not do its work, and the names
// its listing could not show.
struct CommandOutcome {
  std::optional<FailedCommand> failed;
  std::vector<UnlistedName> unlisted;
};

// What RunCommand makes of the interpreter's end.
struct CommandEnd {
  // False for the error trap's clean-up: whatever exit status or signal ends it once started,
  // RunCommand does not fail for it, and nothing it told is taken.
  bool examined = true;
  // The listing that the command writes, by its DOS name ("sdafile.doc"), where the run reads
  // one: a listing that the command left is whole (IsWholeListing), whatever status ended it,
  // or RunCommand fails. A name that the command left nothing under is left to its reader.
  std::string_view listing = {};
};

// Runs the command line through the command interpreter as
// "<interpreter> /C <command line>", with standard input from /dev/null and everything it
// writes handed to `console` as it arrives; the bundled interpreter also gets its channel to
// the run. The console is released around it. The run waits for the interpreter's end, not
// for its pipes: once it has ended, what they hold is read without waiting, and a process it
// left behind that keeps them open holds nothing up. An ending signal raises RunEnding at
// once, after the interpreter got it and had two seconds to end.
// Exit statuses 0 and 1 are the interpreter's own business: 1 is returned for the failure
// report. An interpreter that a signal ended, or that ended with another status (a shell
// wrapper's 128 + signal, 127), failed: InternalError, and so does a listing cut short (see
// CommandEnd), a channel that holds a record cut short or of an unknown kind, a failure to
// read its pipes (by the host's error) and a failure to wait for it.
// A line of more than 255 characters, or one holding a NUL, raises IllegalFunctionCall before
// anything runs; a failure to start the interpreter raises after the console has been
// reclaimed: FileNotFound for a missing interpreter (COMSPEC's DOS name as the resolver finds
// it, the bundled one's host path by one stat), the host's error where that stat fails
// otherwise, OutOfMemory, and so on.
// `names` forgets its cache, since the command may have changed any directory.
CommandOutcome RunCommand(Console& console, NameResolver& names, std::string_view commandLine,
                          CommandEnd end = {});

}  // namespace talmero
