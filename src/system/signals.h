#pragma once

#include <signal.h>

namespace talmero::signals {

// The signals of a run. Their handlers only take note (no call is added to the run's work);
// the run acts on them where every file holds whole lines: at the one wait (wait.h), which
// blocks them, checks what was noted and waits with them let in, and before each disk call
// (CheckPoint). Blocking calls are interrupted by them (no SA_RESTART). Signals that the
// caller had ignored (nohup, a background job) stay ignored. SIGTTOU and SIGTTIN are ignored:
// the run never stops for them; SIGXFSZ is ignored, so that a file-size limit fails a write.
// SIGCHLD is set back to its default action and let in, whatever the caller left, so that the
// run always sees its own child end. SIGPIPE is ignored: a write to a pipe that nobody reads
// fails (EPIPE) instead of ending the run. The mask the caller started the program with is kept
// for the waits and for the command interpreter, and the interpreter gets SIGPIPE as the caller
// left it (CallerDefaults).
void Install();

// The signal mask that the caller started the program with (the run's own while it works);
// before Install, the mask in force now.
const sigset_t& CallerMask();
// The signals that the program ignores where the caller had left them at their default action
// (SIGPIPE): a child started for the run gets them back at the default. Empty before Install.
const sigset_t& CallerDefaults();
// The set of every signal that the handlers note: ending ones, SIGTSTP, SIGCONT, SIGWINCH.
const sigset_t& NotedSignals();

// What arrived since the last look, each read and cleared in one step (safe against a signal
// arriving in between). An ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is noted in
// ending.h.
bool TakeStop();      // SIGTSTP
bool TakeResize();    // SIGWINCH
bool TakeContinue();  // SIGCONT

// Takes note as the handlers do: for a test that plays a signal's arrival.
void Note(int signal);

// Dies of the signal, as if the program had not caught it.
[[noreturn]] void Die(int signal);
// Stops the program until it is continued, as SIGTSTP does by default; returns at once where
// the kernel discards the stop (an orphaned process group). The signal mask is as before.
void Stop();

}  // namespace talmero::signals
