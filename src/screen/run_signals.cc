#include "screen/run_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "platform/run_ending.h"

namespace talmero::run_signals {
namespace {

// The only state shared with the handlers, with the ending noted in the host layer.
volatile sig_atomic_t stopping = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

void Note(int signal) {
  switch (signal) {
    case SIGTSTP:
      stopping = 1;
      break;
    case SIGWINCH:
      resized = 1;
      break;
    case SIGCONT:
      continued = 1;
      break;
    default:
      ending::Note(signal);
  }
}

template <typename T>
T Take(volatile sig_atomic_t& flag) {
  const T value = static_cast<T>(flag);
  flag = 0;
  return value;
}

}  // namespace

void Install() {
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns, and the run looks
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT}) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool TakeStop() { return Take<bool>(stopping); }
bool TakeResize() { return Take<bool>(resized); }
bool TakeContinue() { return Take<bool>(continued); }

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
  // SIGSTOP, not SIGTSTP: a stop signal that the kernel would drop for an orphaned process
  // group (a program started by a terminal emulator itself) must still stop it.
  ::raise(SIGSTOP);
}

}  // namespace talmero::run_signals
