#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>

#include "system/console.h"
#include "system/system_calls.h"

namespace talmero {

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
