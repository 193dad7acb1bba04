#include "system/wait.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <cerrno>

#include "errors/dos_error.h"
#include "system/ending.h"
#include "system/signals.h"

namespace talmero {
namespace {

using Clock = std::chrono::steady_clock;

// The noted signals blocked for the life of a wait; the mask found is the one to wait with.
class BlockedSignals {
 public:
  BlockedSignals() { pthread_sigmask(SIG_BLOCK, &signals::NotedSignals(), &found_); }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &found_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  const sigset_t& found() const { return found_; }

 private:
  sigset_t found_;
};

// Held at zero once the deadline has passed, since ppoll refuses a negative time with EINVAL. 1500
// ms left becomes 1 s and 500,000,000 ns.
timespec TimeLeft(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

void CheckPoint(Console& console) {
  if (ending::Pending()) {
    ending::ClearPending();
    ending::ThrowIfNoted();
    const bool stop = signals::TakeStop();
    const bool resize = signals::TakeResize();
    const bool continued = signals::TakeContinue();
    if (stop || resize || continued) console.ActOnScreenSignals({stop, resize, continued});
  }
  console.BeforeBlocking();
}

int WaitFor(SystemCalls& calls, Console& console, std::span<pollfd> descriptors,
            std::optional<std::chrono::milliseconds> timeout) {
  const BlockedSignals blocked;
  const bool timed = timeout.has_value();
  const Clock::time_point deadline =
      Clock::now() + timeout.value_or(std::chrono::milliseconds::zero());
  for (;;) {
    CheckPoint(console);
    const timespec left = TimeLeft(deadline);
    const int ready = calls.Poll(descriptors.data(), descriptors.size(), timed ? &left : nullptr,
                                 &blocked.found());
    if (ready >= 0) return ready;
    if (errno != EINTR) throw HostError(errno, Place::kWait, "wait", "");
    if (timed && Clock::now() >= deadline) {
      CheckPoint(console);
      return 0;
    }
  }
}

int WaitThroughSignals(SystemCalls& calls, std::span<pollfd> descriptors,
                       std::chrono::milliseconds timeout) noexcept {
  const BlockedSignals blocked;
  const timespec left = TimeLeft(Clock::now() + timeout);
  // The mask as it is now, the noted signals blocked: none of them interrupts the wait.
  return calls.Poll(descriptors.data(), descriptors.size(), &left, nullptr);
}

void WaitUntilReady(SystemCalls& calls, Console& console, int descriptor, short events,
                    Readiness readiness) {
  switch (readiness) {
    case Readiness::kNoWait:
      CheckPoint(console);
      return;
    case Readiness::kPause:
      // With no descriptors the poll is a plain sleep that a signal can still end.
      WaitFor(calls, console, {}, kRetryPause);
      return;
    case Readiness::kPoll:
      std::array<pollfd, 1> watched{pollfd{descriptor, events, 0}};
      WaitFor(calls, console, watched);
      return;
  }
}

}  // namespace talmero
