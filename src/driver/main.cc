// talmero: turns the .SDA files of a bulletin board's inbound directory into .TXT files.
#include <unistd.h>

#include <csignal>

#include "driver/options.h"
#include "driver/program.h"
#include "system/signals.h"

int main(int argc, char** argv) {
  // Before the screen takes the terminal: these answers are all the program does.
  if (const std::optional<std::string> text = talmero::OptionText(argc, argv)) {
    const bool written =
        talmero::WriteAll(talmero::RealSystemCalls(), STDOUT_FILENO, *text).complete;
    return written ? talmero::kExitSuccess : talmero::kExitFailure;
  }
  // A file-size limit makes a write fail, and the run end in the error trap, not die.
  std::signal(SIGXFSZ, SIG_IGN);
  // The run waits for its own child whatever its caller left: an ignored SIGCHLD (inherited
  // across exec) would let the kernel reap the interpreter unseen.
  std::signal(SIGCHLD, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &child, nullptr);
  talmero::Screen screen;
  screen.InitScreen();
  const talmero::RunOutcome outcome = talmero::RunWholeProgram(
      screen, talmero::LocalClock(), talmero::RealSystemCalls(), talmero::CommandTail(argc, argv));
  if (outcome.endingSignal != 0) talmero::signals::Die(outcome.endingSignal);
  return outcome.exitStatus;
}
