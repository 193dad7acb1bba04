#include "system/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "errors/dos_error.h"

namespace talmero {
namespace signals {
namespace {

// The only state shared with the handlers; lock-free, so safe to touch there.
std::atomic<int> ending{0};
std::atomic<bool> stopping{false};
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
// Set by every note, cleared by CheckPoint before it takes the notes: while nothing arrives,
// the check made before every disk call is this one load.
std::atomic<bool> pending{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t callerMask;
sigset_t callerDefaults;
bool installed = false;
sigset_t noted;

constexpr std::initializer_list<int> kNoted = {SIGINT,  SIGTERM,  SIGHUP, SIGQUIT,
                                               SIGTSTP, SIGWINCH, SIGCONT};

void Handle(int signal) { Note(signal); }

}  // namespace

void Note(int signal) {
  switch (signal) {
    case SIGTSTP:
      stopping.store(true);
      break;
    case SIGWINCH:
      resized.store(true);
      break;
    case SIGCONT:
      continued.store(true);
      break;
    default: {
      int none = 0;
      ending.compare_exchange_strong(none, signal);
    }
  }
  pending.store(true);
}

void Install() {
  sigprocmask(SIG_SETMASK, nullptr, &callerMask);
  installed = true;
  sigemptyset(&noted);
  struct sigaction action {};
  action.sa_handler = Handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns, and the run looks
  for (int signal : kNoted) {
    sigaddset(&noted, signal);
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // Never stopped for touching the terminal from the background: the screen neither draws nor
  // changes its modes there, and a read of it there fails instead of stopping the run.
  std::signal(SIGTTOU, SIG_IGN);
  std::signal(SIGTTIN, SIG_IGN);
  // A file-size limit makes a write fail, and the run end in the error trap, not die.
  std::signal(SIGXFSZ, SIG_IGN);
  // A standard error that is gone ends the report, not the run; the interpreter is given
  // SIGPIPE as the caller left it.
  sigemptyset(&callerDefaults);
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_DFL) sigaddset(&callerDefaults, SIGPIPE);
  // The run sees its own child end whatever its caller left: an ignored SIGCHLD (inherited
  // across exec) would let the kernel reap the interpreter unseen, a blocked one is let in.
  std::signal(SIGCHLD, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &child, nullptr);
}

const sigset_t& CallerMask() {
  if (!installed) sigprocmask(SIG_SETMASK, nullptr, &callerMask);  // a test's own run
  return callerMask;
}
const sigset_t& CallerDefaults() {
  if (!installed) sigemptyset(&callerDefaults);
  return callerDefaults;
}
const sigset_t& NotedSignals() { return noted; }

int TakeEnding() { return ending.exchange(0); }
bool TakeStop() { return stopping.exchange(false); }
bool TakeResize() { return resized.exchange(false); }
bool TakeContinue() { return continued.exchange(false); }

void ThrowIfEnding() {
  if (const int signal = TakeEnding()) throw RunEnding(signal);
}

void Die(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // a signal whose default is no end (never for these)
}

void Stop() {
  // SIGTSTP with its default action, as the terminal asked: where no job-control shell could
  // resume the program (its process group is orphaned: started by a terminal emulator or a
  // remote login itself), the kernel discards it on purpose, and the run goes on at once.
  struct sigaction ours {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTSTP, &byDefault, &ours);
  sigset_t only;
  sigset_t before;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, &before);
  ::raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace signals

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

timespec TimeLeft(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

void CheckPoint(Console& console) {
  if (signals::pending.load(std::memory_order_relaxed)) {
    signals::pending.store(false);  // before the takes: a signal noted meanwhile is seen next time
    signals::ThrowIfEnding();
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
      WaitFor(calls, console, {}, kRetryPause);
      return;
    case Readiness::kPoll:
      std::array<pollfd, 1> watched{pollfd{descriptor, events, 0}};
      WaitFor(calls, console, watched);
      return;
  }
}

}  // namespace talmero
