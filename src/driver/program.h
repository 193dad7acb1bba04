#pragma once

#include <string>
#include <string_view>

#include "state/run_state.h"

namespace talmero {

// The program's arguments joined with single blanks, leading blanks dropped. Empty means the
// help screen.
std::string CommandTail(int argc, const char* const* argv);

// How a run ended: with an exit status, or by an ending signal (`endingSignal`, 0 when none)
// that the program is to die of, the terminal already given back.
struct RunOutcome {
  int exitStatus = kExitFailure;
  int endingSignal = 0;
};

// The whole run, from arming the error trap to EndProgram or to an ending signal that the run
// acted on, the terminal then given back. One noted after EndProgram's last check, while the screen
// is given back, is left to RunWholeProgram.
RunOutcome RunProgram(RunState& state, std::string_view commandTail);

// RunProgram on a run state of its own, which is let go of (the board's turn with it) before
// this returns: a signal noted and not yet acted on by then ends the run too.
RunOutcome RunWholeProgram(Screen& screen, Clock clock, SystemCalls& calls,
                           std::string_view commandTail);

}  // namespace talmero
