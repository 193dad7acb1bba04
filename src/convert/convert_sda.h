#pragma once

#include <string_view>

#include "state/file_numbers.h"
#include "state/run_state.h"

namespace talmero {

// Converts the file that a work-list line names: sets `sdaPath` and `txtPath` from the name
// before the line's first ".", shows "    Working on: " and the input path, and writes the
// .TXT file with the first two lines of the .SDA file exchanged and the rest copied. Returns
// with files #3 (.SDA) and #4 (.TXT) open. Raises IllegalFunctionCall for a line without a
// ".", InputPastEnd for a file of fewer than two lines, and what the files raise.
void ConvertSdaFile(RunState& state, std::string_view workListLine);

}  // namespace talmero
