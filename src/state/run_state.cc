#include "state/run_state.h"

#include "system/signals.h"

namespace talmero {

RunState::RunState(Screen& runScreen, Clock runClock, SystemCalls& calls)
    : screen(runScreen), names(calls), files(names, runScreen), clock(std::move(runClock)) {}

void RunState::RunCommand(std::string_view commandLine, CommandEnd end) {
  CommandOutcome outcome = talmero::RunCommand(screen, names, commandLine, end);
  lastCommandFailed = outcome.failed.has_value();
  if (outcome.failed) failedCommand = std::move(outcome.failed);
  for (UnlistedName& name : outcome.unlisted) unlistedNames.push_back(std::move(name));
}

int EndProgram(RunState& state, int exitStatus) {
  state.files.CloseAllFiles();
  if (exitStatus == kExitSuccess) state.files.FlushToDisk();
  // Covers the closing and the flush, which wait for nothing: a signal that came meanwhile ends
  // the program before the screen is given back and the report written.
  signals::ThrowIfEnding();
  RestoreScreenAndReport(state, exitStatus);
  return exitStatus;
}

void RestoreScreenAndReport(RunState& state, int exitStatus) {
  if (exitStatus == kExitSuccess) {
    state.screen.RestoreScreen();
    return;
  }
  state.screen.RestoreScreen(state.causeLine);
  state.screen.ReportFailure(state.names.calls(), state.causeLine);
}

}  // namespace talmero
