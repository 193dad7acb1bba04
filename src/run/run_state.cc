#include "run/run_state.h"

#include "platform/run_command.h"

namespace talmero {

RunState::RunState(Screen& runScreen, Clock runClock, SystemCalls& calls)
    : screen(runScreen), names(calls), files(names, runScreen), clock(std::move(runClock)) {}

void RunState::RunCommand(std::string_view commandLine) {
  talmero::RunCommand(screen, names, commandLine);
}

int EndProgram(RunState& state, int exitStatus) {
  state.files.CloseAllFiles();
  state.screen.RestoreScreen();
  if (exitStatus != kExitSuccess) state.screen.ReportFailure();
  return exitStatus;
}

}  // namespace talmero
