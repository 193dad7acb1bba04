#pragma once

#include <cerrno>
#include <exception>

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

namespace ending {

// Takes note of an ending signal; safe in a signal handler. The first one noted wins until
// it is taken.
void Note(int signal);
// The ending signal noted and not yet taken, or 0; each is taken once.
int Take();
// Raises RunEnding when an ending signal has been noted.
void ThrowIfNoted();

// Whether any signal that the run notes (an ending one, a stop, a continuation, a resize) may
// be waiting to be taken since the last ClearPending: one load, so that the check made before
// every disk call costs no more while nothing arrives. Note and signals::Note set it.
bool Pending();
void NotePending();
// Clears it before the signals noted are taken, so that one noted meanwhile is seen next time.
void ClearPending();

}  // namespace ending

// Makes a system call again for as long as a signal interrupts it (-1 with EINTR), acting on
// the signal first: an ending signal raises RunEnding; any other (a resize, a stop) is handed
// to `beforeAgain`, which may act on it (the console catching up) before the call is made
// again. The host layer makes its interrupted calls again through this; the one wait
// (wait.h) takes its signals itself, and the reaping of a killed interpreter and the
// terminal's own writes, which must not end early, loop on their own.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    ending::ThrowIfNoted();
  }
}

template <typename Call, typename BeforeAgain>
auto RetryInterrupted(Call call, BeforeAgain beforeAgain) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    ending::ThrowIfNoted();
    beforeAgain();
  }
}

}  // namespace talmero
