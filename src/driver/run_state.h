#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/host_names.h"
#include "platform/run_command.h"
#include "platform/text_files.h"
#include "screen/screen.h"

namespace talmero {

enum class TrapState { kNotArmed, kArmed, kHandling };

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Everything a run works on: the screen, the numbered files, the settings, the current
// entry's paths and the count of processed files. A test builds one of its own.
struct RunState {
  explicit RunState(Screen& runScreen, Clock runClock = LocalTimeNow)
      : screen(runScreen), files(names, runScreen), clock(std::move(runClock)) {}

  void RunCommand(std::string_view commandLine) { talmero::RunCommand(screen, names, commandLine); }

  Screen& screen;
  HostNames names;
  TextFiles files;
  Clock clock;
  Settings settings;
  std::string sdaPath;
  std::string txtPath;
  float fileCount = 0;
  TrapState trap = TrapState::kNotArmed;
};

// The single end of every run: closes every open file, gives the screen back with the cursor
// at the print position, and returns the exit status. Raises what closing a file raises.
inline int EndProgram(RunState& state, int exitStatus) {
  state.files.CloseAllFiles();
  state.screen.RestoreScreen();
  return exitStatus;
}

}  // namespace talmero
