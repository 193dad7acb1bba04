#include "run/run_state.h"

#include "system/run_ending.h"

namespace talmero {

RunState::RunState(Screen& runScreen, Clock runClock, SystemCalls& calls)
    : screen(runScreen), names(calls), files(names, runScreen), clock(std::move(runClock)) {}

void RunState::RunCommand(std::string_view commandLine) {
  auto failed = talmero::RunCommand(screen, names, commandLine);
  lastCommandFailed = failed.has_value();
  if (failed) failedCommand = std::move(failed);
}

int EndProgram(RunState& state, int exitStatus) {
  state.files.CloseAllFiles();
  if (exitStatus == kExitSuccess) state.files.FlushToDisk();
  // A signal that came while the files were closed or flushed ends the program by it now.
  ending::ThrowIfNoted();
  state.screen.RestoreScreen();
  if (exitStatus != kExitSuccess) state.screen.ReportFailure(state.causeLine);
  return exitStatus;
}

}  // namespace talmero
