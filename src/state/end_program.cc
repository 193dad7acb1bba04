#include "state/end_program.h"

#include "system/signals.h"

namespace talmero {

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
