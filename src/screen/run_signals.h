#pragma once

namespace talmero::run_signals {

// The signals of a run. Their handlers only take note; the screen acts on them at the next
// point where every file holds whole lines (before any call that may block), so that no
// write is cut short. Blocking calls are interrupted by them (no SA_RESTART), so a run that
// waits still hears them. Signals that the caller had ignored (nohup, a background job) stay
// ignored. SIGTTOU and SIGTTIN are ignored: the run never stops for them.
void Install();

// What arrived since the last look; each is taken once. An ending signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) is noted in the host layer (platform/run_ending.h).
bool TakeStop();      // SIGTSTP
bool TakeResize();    // SIGWINCH
bool TakeContinue();  // SIGCONT

// Dies of the signal, as if the program had not caught it.
[[noreturn]] void Die(int signal);
// Stops the program until it is continued, as SIGTSTP does by default; returns at once where
// the kernel discards the stop (an orphaned process group).
void Stop();

}  // namespace talmero::run_signals
