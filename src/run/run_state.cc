/*
 * Runs commands while remembering their failures, and ends the program in a fixed order, with the
 * failure report after the screen is restored.
 */
#include "run/run_state.h"

namespace talmero {

RunState::RunState(Screen& runScreen, Clock runClock, SystemCalls& calls)
    : screen(runScreen), names(calls), files(names, runScreen), clock(std::move(runClock)) {}

void RunState::RunCommand(std::string_view commandLine) {
  auto failed = talmero::RunCommand(screen, names, commandLine);
  lastCommandFailed = failed.has_value();
  // Assigned on failure only, so the last failed command stays known after later ones succeed.
  if (failed) failedCommand = std::move(failed);
}

int EndProgram(RunState& state, int exitStatus) {
  state.files.CloseAllFiles();
  if (exitStatus == kExitSuccess) state.files.FlushToDisk();
  state.screen.RestoreScreen();
  if (exitStatus != kExitSuccess) state.screen.ReportFailure(state.names.calls(), state.causeLine);
  return exitStatus;
}

}  // namespace talmero
