#pragma once

// The run's signals in one place: the handlers that take note, the notes taken, the one wait.

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <exception>
#include <optional>
#include <span>

#include "console/console.h"
#include "system/system_calls.h"

namespace talmero {

// An ending signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that the run acts on. It is raised
// where the run notices the signal, at a point where every file holds whole lines, and
// travels up to the driver, which gives the terminal back and dies of the signal. It is no
// RunError: the error trap never sees it, and no clean-up command runs.
class RunEnding : public std::exception {
 public:
  explicit RunEnding(int signal) : signal_(signal) {}
  int signal() const { return signal_; }
  const char* what() const noexcept override { return "ending signal"; }

 private:
  int signal_;
};

namespace signals {

// Installs the run's handlers; the driver does so once at start-up, before the screen takes
// the terminal. The handlers only take note (Note; no call is added to the run's work); the
// run acts on the notes where every file holds whole lines: at the one wait (WaitFor), which
// blocks them, checks what was noted and waits with them let in, and before each disk call
// (CheckPoint). Blocking calls are interrupted by them (no SA_RESTART). Signals that the
// caller had ignored (nohup, a background job) stay ignored. SIGTTOU and SIGTTIN are ignored:
// the run never stops for them; SIGXFSZ is ignored, so that a file-size limit fails a write.
// SIGCHLD is set back to its default action and let in, whatever the caller left, so that the
// run always sees its own child end. SIGPIPE is ignored: a write to a pipe that nobody reads
// fails (EPIPE) instead of ending the run. The mask the caller started the program with is kept
// for the waits and for the command interpreter, and the interpreter gets SIGPIPE as the caller
// left it (CallerDefaults). Never fails.
void Install();

// The signal mask that the caller started the program with (the run's own while it works);
// before Install, the mask in force now.
const sigset_t& CallerMask();
// The signals that the program ignores where the caller had left them at their default action
// (SIGPIPE): a child started for the run gets them back at the default. Empty before Install.
const sigset_t& CallerDefaults();
// The set of every signal that the handlers note: ending ones, SIGTSTP, SIGCONT, SIGWINCH.
const sigset_t& NotedSignals();

// Takes note of a signal, as the handlers do; safe in a signal handler, and what a test calls
// to play a signal's arrival. Of the ending signals, the first one noted wins until it is
// taken.
void Note(int signal);

// What arrived since it was last taken, each read and cleared in one step (safe against a
// signal arriving in between).
int TakeEnding();     // the ending signal noted, or 0
bool TakeStop();      // SIGTSTP
bool TakeResize();    // SIGWINCH
bool TakeContinue();  // SIGCONT
// Raises RunEnding when an ending signal has been noted, which is then taken.
void ThrowIfEnding();

// Dies of the signal, as if the program had not caught it.
[[noreturn]] void Die(int signal);
// Stops the program until it is continued, as SIGTSTP does by default; returns at once where
// the kernel discards the stop (an orphaned process group). The signal mask is as before.
void Stop();

}  // namespace signals

// Acts on the signals noted so far, at a point where every file holds whole lines: an ending
// one raises RunEnding; a stop, a continuation or a resize is handed to the console. Then the
// console shows what is pending, as a call that may block follows. Adds no system call.
void CheckPoint(Console& console);

// The one wait of the run: every wait for a descriptor, a child or a time goes through here.
// With the noted signals blocked it acts on what was noted (CheckPoint), then waits in ppoll
// with the signal mask it found, so that a signal that arrives at any moment after the check
// ends the wait at once: an ending one raises RunEnding; a stop, a continuation or a resize
// is acted on and the wait goes on for the time that is left. It waits until one of
// `descriptors` is ready (their revents are set), `timeout` has passed (none: no time-out),
// or a signal ends it. Returns how many descriptors are ready, 0 on the time-out. A ppoll
// that fails is a failure of the run, never a loop: it raises the host's error about "wait"
// (errors/dos_error.h, HostError). The signal mask is as it found it whenever it returns or raises.
int WaitFor(SystemCalls& calls, Console& console, std::span<pollfd> descriptors,
            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The same wait for a run that is ending, or a program that has no console to act: every
// signal that the run notes stays blocked for its whole time (and is noted when it lets it
// in), so that nothing shortens it, and nothing is raised. Returns what ppoll returned: how
// many descriptors are ready, 0 on the time-out, -1 with errno where it failed.
int WaitThroughSignals(SystemCalls& calls, std::span<pollfd> descriptors,
                       std::chrono::milliseconds timeout) noexcept;

// For a call that has no readiness to wait for (a lock, a printer): the pause between tries.
inline constexpr std::chrono::milliseconds kRetryPause{100};

// How a descriptor is waited for before it is read or written: a disk file never (its calls
// are no wait, only a CheckPoint), a device by its readiness, a printer, which tells none, by
// a pause.
enum class Readiness { kNoWait, kPoll, kPause };

// Waits as `readiness` says until `descriptor` is ready for `events` (POLLIN, POLLOUT), through
// WaitFor; raises what it raises. A descriptor that is never waited for only gets a
// CheckPoint.
void WaitUntilReady(SystemCalls& calls, Console& console, int descriptor, short events,
                    Readiness readiness);

}  // namespace talmero
