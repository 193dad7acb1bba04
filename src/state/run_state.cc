#include "state/run_state.h"

namespace talmero {

RunState::RunState(Screen& runScreen, Clock runClock, SystemCalls& calls)
    : screen(runScreen), names(calls), files(names, runScreen), clock(std::move(runClock)) {}

void RunState::RunCommand(std::string_view commandLine, CommandEnd end) {
  CommandOutcome outcome = talmero::RunCommand(screen, names, commandLine, end);
  lastCommandFailed = outcome.failed.has_value();
  if (outcome.failed) failedCommand = std::move(outcome.failed);
  for (UnlistedName& name : outcome.unlisted) unlistedNames.push_back(std::move(name));
}

}  // namespace talmero
