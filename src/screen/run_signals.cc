#include "screen/run_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "system/run_ending.h"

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
  // Never stopped for touching the terminal from the background: the screen neither draws nor
  // changes its modes there, and a read of it there fails instead of stopping the run.
  std::signal(SIGTTOU, SIG_IGN);
  std::signal(SIGTTIN, SIG_IGN);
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
  // SIGTSTP with its default action, as the terminal asked: where no job-control shell could
  // resume the program (its process group is orphaned: started by a terminal emulator or a
  // remote login itself), the kernel
  // discards it on purpose, and the run goes on at once.
  struct sigaction ours {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTSTP, &byDefault, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace talmero::run_signals
