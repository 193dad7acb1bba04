#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "state/run_state.h"

namespace talmero {

// The log line for a converted file's input path, or, without one, for a run that converted
// nothing: "+ dd Mon hh:mm:ss TALMERO " and the event, into `line` (its buffer kept).
void MakeLogLine(std::string& line, const std::tm& now, std::optional<std::string_view> sdaPath);

// Appends the log line to `logFile` through file #2 and closes it again; does nothing, and
// reads no clock, when `logFile` is empty.
void AppendLogEntry(RunState& state, std::optional<std::string_view> sdaPath);

}  // namespace talmero
