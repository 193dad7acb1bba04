#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "disk/turn.h"
#include "files/text_files.h"
#include "names/name_resolver.h"
#include "process/run_command.h"
#include "screen/screen.h"
#include "state/clock.h"

namespace talmero {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Everything a run works on: the screen, the numbered files, the settings, the current
// entry's paths and the count of processed files. This is where the host layer meets the
// screen: the files and the commands use `screen` as their console. A test builds one of its
// own, with system calls of its own if it likes.
struct RunState {
  explicit RunState(Screen& runScreen, Clock runClock = LocalClock(),
                    SystemCalls& calls = RealSystemCalls());

  // Runs a command line through the command interpreter (RunCommand of the host layer, which
  // takes its end as `end` says), remembering it when it did not do its work, and the names
  // its listing could not show.
  void RunCommand(std::string_view commandLine, CommandEnd end = {});

  Screen& screen;
  NameResolver names;
  TextFiles files;
  Clock clock;
  Settings settings;
  std::string sdaPath;
  std::string txtPath;
  std::string workingLine;   // the entry's screen line, kept so that its buffer serves the next
  std::string workListLine;  // the entry's work-list line, in a buffer kept the same way
  std::string firstLine;     // its first two lines, and its log line
  std::string secondLine;
  std::string logLine;
  float fileCount = 0;
  // The last command that did not do its work, for the failure report, and whether it is
  // also the last command that ran.
  std::optional<FailedCommand> failedCommand;
  bool lastCommandFailed = false;
  // The names that a listing could not show, as the bundled interpreter told them.
  std::vector<UnlistedName> unlistedNames;
  // What the failure report names as the cause of a failed run; set by the error trap.
  std::string causeLine;
  // This run's turn in its directory, held from the start of the work to the end.
  std::optional<Turn> turn;
};

}  // namespace talmero
