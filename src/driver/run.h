#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace talmero {

// The program's arguments joined with single blanks, leading blanks dropped. Empty means the
// help screen.
std::string CommandTail(int argc, const char* const* argv);

// The whole run, from arming the error trap to EndProgram; returns the exit status.
int RunProgram(RunState& state, std::string_view commandTail);

}  // namespace talmero
