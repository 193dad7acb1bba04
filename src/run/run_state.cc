#include "run/run_state.h"

namespace talmero {

RunState::RunState(Screen& runScreen, Clock runClock, SystemCalls& calls)
    : screen(runScreen), names(calls), files(names, runScreen), clock(std::move(runClock)) {}

void RunState::RunCommand(std::string_view commandLine) {
  if (auto failed = talmero::RunCommand(screen, names, commandLine)) {
    failedCommand = std::move(failed);
  }
}

int EndProgram(RunState& state, int exitStatus) {
  state.files.CloseAllFiles();
  state.screen.RestoreScreen();
  if (exitStatus != kExitSuccess) state.screen.ReportFailure();
  return exitStatus;
}

}  // namespace talmero
