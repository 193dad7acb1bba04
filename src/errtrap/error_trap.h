#pragma once

#include "errors/run_error.h"
#include "state/run_state.h"

namespace talmero {

inline constexpr std::string_view kCleanUpCommand = "del *.$$$";

// The error trap: shows the "Can't find a file!!!" screen for FileNotFound and the general
// screen for every other error, runs "del *.$$$", puts the cursor on row 23 and ends the
// program; the failure report names the error's cause (RunError::CauseLine). A failure while it
// runs takes the fallback end: "Error", the number, " at pgm-ctr:" and the place, written at the
// print position. Returns the exit status, which is always a failure.
int HandleError(RunState& state, const RunError& error);

// The fallback message for an error raised while the trap was handling another one.
std::string FallbackMessage(const RunError& error);

}  // namespace talmero
