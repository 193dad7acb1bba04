#include "worklist/work_list.h"

#include <array>

#include "state/file_numbers.h"

namespace talmero {
namespace {

constexpr std::array<std::string_view, 3> kExcludedNames = {
    "FILES    BBS",
    "DIR      BBS",
    "FILECHEK IDX",
};

// The characters of columns first to last (1-based) that the line holds.
std::string_view Columns(std::string_view line, size_t first, size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

bool IsDropped(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '.') return true;
  for (std::string_view name : kExcludedNames) {
    if (line.substr(0, 12) == name) return true;
  }
  return line.size() >= 18 && line.substr(13, 5) == "<DIR>";
}

std::string NoWorkList(const FailedCommand& command) {
  if (const std::optional<HostFailure>& host = command.hostFailure) {
    return "cannot " + host->operation + " " + host->path + ": " + host->words;
  }
  std::string account = "no work list: " + command.commandLine;
  if (command.lastLine.empty()) {
    return account + " ended with exit status " + std::to_string(command.exitStatus);
  }
  return account + " said \"" + command.lastLine + "\"";
}

}  // namespace

void OpenListFile(RunState& state, int number) {
  try {
    state.files.OpenTextFile(number, kListFile, FileMode::kInput);
  } catch (const RunError& error) {
    if (error.number() == ErrorNumber::kFileNotFound && state.lastCommandFailed) {
      // The listing is missing because the command failed: the run's account of the command
      // is a failure of its own, thrown in place of the open's.
      throw RunError(error.number(), error.place(), NoWorkList(*state.failedCommand));
    }
    throw;
  }
}

bool AppendWorkListLine(std::string_view listingLine, std::string& out) {
  if (IsDropped(listingLine)) return false;
  const size_t blank = listingLine.find(' ');
  if (blank == std::string_view::npos) {
    throw RunError(
        ErrorNumber::kIllegalFunctionCall, Place::kBuildWorkList,
        std::string(kListFile) + ": a listing line without a blank: " + std::string(listingLine));
  }
  out += listingLine.substr(0, blank);
  out += '.';
  out += Columns(listingLine, 10, 12);
  out += ' ';
  out += Columns(listingLine, 24, 31);
  out += ' ';
  out += Columns(listingLine, 34, 39);
  return true;
}

// A listing that this run's command did not write is never read: one that an earlier run left
// (every name that DOS sees as it) goes before the command runs.
void RemoveStaleListing(RunState& state) {
  try {
    state.files.DeleteFiles(kListFile);
  } catch (const RunError& error) {
    if (error.number() != ErrorNumber::kFileNotFound) throw;
  }
}

// Each name that the listing could not show will never be converted: the operator hears of it
// where the screen is not seen.
void ReportUnlistedNames(RunState& state) {
  for (const UnlistedName& name : state.unlistedNames) {
    state.screen.SayOnStandardError(state.names.calls(),
                                    "not converted, " + name.why + ": " + name.path);
  }
}

void BuildWorkList(RunState& state) {
  RemoveStaleListing(state);
  state.RunCommand("dir" + state.settings.newDir + "*.sda > " + std::string(kListFile),
                   CommandEnd{.listing = kListFile});
  TextFiles& files = state.files;
  OpenListFile(state, file_number::kListing);
  files.OpenTextFile(file_number::kTempList, kTempFile, FileMode::kOutput);
  // Line by line as WriteLine would write them; those of one read-ahead block go in one write.
  files.FilterRemainingLines(file_number::kListing, file_number::kTempList, AppendWorkListLine);
  files.CloseFile(file_number::kListing);
  files.CloseFile(file_number::kTempList);
  files.DeleteFiles(kListFile);
  state.RunCommand("ren " + std::string(kTempFile) + " " + std::string(kListFile));
  ReportUnlistedNames(state);
}

}  // namespace talmero
