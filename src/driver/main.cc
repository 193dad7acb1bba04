// talmero: turns the .SDA files of a bulletin board's inbound directory into .TXT files.
#include <unistd.h>

#include "driver/options.h"
#include "driver/program.h"
#include "system/signals.h"

int main(int argc, char** argv) {
  // Before anything is opened: the terminal or a file must never become standard error.
  talmero::OpenClosedStandardDescriptors();
  // Before the screen takes the terminal: these answers are all the program does.
  if (const std::optional<std::string> text = talmero::OptionText(argc, argv)) {
    const bool written =
        talmero::WriteAll(talmero::RealSystemCalls(), STDOUT_FILENO, *text).complete;
    return written ? talmero::kExitSuccess : talmero::kExitFailure;
  }
  // Before the screen takes the terminal: a signal that comes while it does is noted, and acted
  // on as any other.
  talmero::signals::Install();
  talmero::Screen screen;
  screen.InitScreen();
  const talmero::RunOutcome outcome = talmero::RunWholeProgram(
      screen, talmero::LocalClock(), talmero::RealSystemCalls(), talmero::CommandTail(argc, argv));
  if (outcome.endingSignal != 0) talmero::signals::Die(outcome.endingSignal);
  return outcome.exitStatus;
}
