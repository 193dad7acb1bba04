#include "errtrap/error_trap.h"

#include <array>
#include <string>

#include "screen/banner.h"
#include "screen/maintainer.h"
#include "state/end_program.h"

namespace talmero {
namespace {

constexpr std::array<std::string_view, 5> kFileNotFoundLines = {
    "Can't find a file!!!",
    "Are you SURE you're in the Opus Root Directory???",
    "",
    "TALMERO    <------ Try this for a help screen.",
    "",
};

std::string ContactLine() {
  return std::string("Please contact ") + kMaintainerName + " (at " + kMaintainerNode +
         ") for help.";
}

void ShowErrorScreen(Screen& screen, ErrorNumber number) {
  ShowBanner(screen);
  screen.SetPrintPosition(5, 1);
  if (number == ErrorNumber::kFileNotFound) {
    for (std::string_view line : kFileNotFoundLines) screen.SayLine(line);
  } else {
    screen.SayLine("What the heck WAS that error, Bud?");
    screen.SayLine("");
    screen.SayLine(ContactLine());
    screen.SayLine("");
  }
}

// The cause of the first failure, and of the one that took the trap to its fallback end where
// that says something else.
void NoteCause(RunState& state, const RunError& error) {
  const std::string cause = error.CauseLine();
  if (state.causeLine.empty()) {
    state.causeLine = cause;
  } else if (cause != state.causeLine) {
    // With "A" noted and "B" raised next, the line becomes "A; then B"; a cause equal to the whole
    // line adds nothing.
    state.causeLine += "; then " + cause;
  }
}

int FallbackEnd(RunState& state, const RunError& error) {
  NoteCause(state, error);
  state.screen.WriteAtPrintPosition(FallbackMessage(error));
  try {
    return EndProgram(state, kExitFailure);
  } catch (const RunError&) {
    // Every file is closed by now; the run has failed either way.
    RestoreScreenAndReport(state, kExitFailure);
    return kExitFailure;
  }
}

}  // namespace

// Number 5 at place 12 gives "Error 5  at pgm-ctr: 12 " behind a carriage return.
std::string FallbackMessage(const RunError& error) {
  return "\rError " + std::to_string(static_cast<int>(error.number())) +
         "  at pgm-ctr: " + std::to_string(static_cast<int>(error.place())) + " ";
}

int HandleError(RunState& state, const RunError& error) {
  NoteCause(state, error);
  try {
    ShowErrorScreen(state.screen, error.number());
    // Unexamined: however it ends once started, the screen and the cause stay the failure's.
    state.RunCommand(kCleanUpCommand, CommandEnd{.examined = false});
    state.screen.SetPrintPosition(23, 1);
    return EndProgram(state, kExitFailure);
  } catch (const RunError& second) {
    return FallbackEnd(state, second);
  }
}

}  // namespace talmero
