// talmero: turns the .SDA files of a bulletin board's inbound directory into .TXT files.
#include <unistd.h>

#include <csignal>

#include "driver/options.h"
#include "driver/run.h"
#include "screen/run_signals.h"

int main(int argc, char** argv) {
  // Before the screen takes the terminal: these answers are all the program does.
  if (const std::optional<std::string> text = talmero::OptionText(argc, argv)) {
    const bool written =
        talmero::WriteAll(talmero::RealSystemCalls(), STDOUT_FILENO, *text).complete;
    return written ? talmero::kExitSuccess : talmero::kExitFailure;
  }
  // A file-size limit makes a write fail, and the run end in the error trap, not die.
  std::signal(SIGXFSZ, SIG_IGN);
  talmero::Screen screen;
  screen.InitScreen();
  talmero::RunState state(screen);
  const talmero::RunOutcome outcome = talmero::RunProgram(state, talmero::CommandTail(argc, argv));
  if (outcome.endingSignal != 0) talmero::run_signals::Die(outcome.endingSignal);
  return outcome.exitStatus;
}
