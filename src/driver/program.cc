#include "driver/program.h"

#include <cstring>
#include <new>

#include "actlog/log_entry.h"
#include "arguments/join_arguments.h"
#include "config/configuration.h"
#include "convert/convert_sda.h"
#include "errtrap/error_trap.h"
#include "screen/banner.h"
#include "state/end_program.h"
#include "state/file_numbers.h"
#include "system/signals.h"
#include "worklist/work_list.h"

namespace talmero {
namespace {

int ShowHelpAndEnd(RunState& state) {
  ShowHelp(state.screen);
  state.screen.SetPrintPosition(23, 1);
  return EndProgram(state, kExitSuccess);
}

// Two runs in one directory take turns; while this one waits, the screen says so.
void WaitForTurn(RunState& state) {
  Turn turn = Turn::ForCurrentDirectory(state.names.calls());
  if (!turn.TryTake()) {
    state.screen.ShowNote("Waiting for the run already working on this board...");
    turn.Wait(state.screen);
    state.screen.ClearNote();
  }
  if (const int error = turn.noTurnsError()) {
    state.screen.SayOnStandardError(
        state.names.calls(),
        "no turns on this file system (flock: " + std::string(std::strerror(error)) + ")");
  }
  state.turn.emplace(std::move(turn));
}

void ReadSettings(RunState& state, std::string_view commandTail) {
  state.settings = ReadConfiguration(state.files, file_number::kConfiguration, commandTail);
  state.files.CloseAllFiles();
}

void ConvertEveryListedFile(RunState& state) {
  state.fileCount = 0;
  OpenListFile(state, file_number::kWorkList);
  // The end is tested before each read, so an empty list makes no pass and leaves fileCount at 0,
  // which ShowReport takes as nothing to process.
  while (!state.files.AtEndOfFile(file_number::kWorkList)) {
    state.files.ReadLine(file_number::kWorkList, state.workListLine);
    ConvertSdaFile(state, state.workListLine);
    AppendLogEntry(state, state.sdaPath);
    // ConvertSdaFile returns with both files open; their numbers must be free before the next pass
    // opens them again.
    state.files.CloseFile(file_number::kSda);
    state.files.CloseFile(file_number::kTxt);
    state.fileCount = state.fileCount + 1;
  }
  state.files.CloseFile(file_number::kWorkList);
  // An error thrown in the loop above skips this deletion.
  state.files.DeleteFiles(kListFile);
}

void ShowReport(RunState& state) {
  ShowBanner(state.screen);
  state.screen.SetPrintPosition(5, 1);
  if (state.fileCount == 0) {
    state.screen.SayLine("No .SDA files to process!           ");
    AppendLogEntry(state, std::nullopt);
  } else {
    state.screen.SayLine("Finished!!!!                        ");
  }
  state.screen.SetPrintPosition(23, 1);
}

int Run(RunState& state, std::string_view commandTail) {
  if (commandTail.empty()) return ShowHelpAndEnd(state);
  ShowBanner(state.screen);
  state.screen.SetPrintPosition(5, 1);
  state.screen.SayLine("Working. Please wait...");
  WaitForTurn(state);
  ReadSettings(state, commandTail);
  state.screen.SetPrintPosition(7, 1);
  state.screen.SayLine("Processing all .SDA files in" + state.settings.newDir);
  BuildWorkList(state);
  ConvertEveryListedFile(state);
  ShowReport(state);
  return EndProgram(state, kExitSuccess);
}

int RunTrapped(RunState& state, std::string_view commandTail) {
  try {
    return Run(state, commandTail);
  } catch (const RunError& error) {
    return HandleError(state, error);
  } catch (const std::bad_alloc&) {
    // A failed allocation carries neither number nor place, so it is given both here and ends in
    // the same trap as other errors.
    return HandleError(state, RunError(ErrorNumber::kOutOfStringSpace, Place::kUnknown));
  }
}

}  // namespace

std::string CommandTail(int argc, const char* const* argv) {
  const std::string tail = JoinArguments(argc, argv, 1);
  // For " A.CFG" the first non-blank is at 1 and the tail becomes "A.CFG"; a tail of blanks alone
  // gives npos and so an empty result.
  const size_t first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

RunOutcome RunProgram(RunState& state, std::string_view commandTail) {
  try {
    return RunOutcome{.exitStatus = RunTrapped(state, commandTail)};
  } catch (const RunEnding& ending) {
    // Wherever it was noticed, in the run or in the error trap: no error screen, no clean-up.
    state.screen.GiveBackForEnding();
    return RunOutcome{.endingSignal = ending.signal()};
  }
}

RunOutcome RunWholeProgram(Screen& screen, Clock clock, SystemCalls& calls,
                           std::string_view commandTail) {
  RunOutcome outcome;
  {
    RunState state(screen, std::move(clock), calls);
    outcome = RunProgram(state, commandTail);
  }
  // The last check for an ending signal: covers what no wait checked since EndProgram's (the screen
  // given back, the report's last write) and the run state let go (its files, the board's turn).
  if (outcome.endingSignal == 0) {
    if (const int signal = signals::TakeEnding()) outcome = RunOutcome{.endingSignal = signal};
  }
  return outcome;
}

}  // namespace talmero
