#pragma once

namespace talmero::testing {

// Ways a reader holds up the output of the pseudo-terminal whose master side it holds.

// Fills the terminal's output buffer up, as a program's own bytes do on a link that stalled:
// NUL bytes, which a terminal shows as nothing.
void FillOutputBuffer(int master);

// Types Ctrl-S and returns once the terminal refuses what is written to it: the stop is in
// force. Throws when it never is.
void PauseOutput(int master);

}  // namespace talmero::testing
