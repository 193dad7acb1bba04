#pragma once

#include "state/run_state.h"

namespace talmero {

// The single end of every run: closes every open file, puts what a successful run wrote on
// stable storage (the last screen shown first), gives the screen back with the cursor at the
// print position and reports a failure (RestoreScreenAndReport), and returns the exit status.
// Raises what closing a file or the flush raises, and RunEnding for an ending signal that
// arrived up to the hand-back or while the report was written.
int EndProgram(RunState& state, int exitStatus);

// The screen given back; after a failure, with `causeLine`: below the hand-back where standard
// error is the terminal drawn on, else in the report on standard error. Raises RunEnding for an
// ending signal that arrives while the report is written.
void RestoreScreenAndReport(RunState& state, int exitStatus);

}  // namespace talmero
