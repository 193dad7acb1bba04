#include "system/signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "system/ending.h"

namespace talmero::signals {
namespace {

// The only state shared with the handlers, with the ending noted in ending.cc; lock-free,
// so safe to touch there.
std::atomic<bool> stopping{false};
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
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
    default:
      ending::Note(signal);
      return;
  }
  ending::NotePending();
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

bool TakeStop() { return stopping.exchange(false); }
bool TakeResize() { return resized.exchange(false); }
bool TakeContinue() { return continued.exchange(false); }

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

}  // namespace talmero::signals
