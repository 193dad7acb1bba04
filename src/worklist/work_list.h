#pragma once

#include <string>
#include <string_view>

#include "state/run_state.h"

namespace talmero {

inline constexpr std::string_view kListFile = "sdafile.doc";
inline constexpr std::string_view kTempFile = "temp.lst";

// Appends the work-list line of a listing line to `out` and returns true, or returns false,
// appending nothing, when the line is dropped: a blank or "." first, FILES.BBS, DIR.BBS,
// FILECHEK.IDX, a "<DIR>" entry, or an empty line. Raises IllegalFunctionCall, appending
// nothing, for a kept line without a blank.
bool AppendWorkListLine(std::string_view listingLine, std::string& out);

// Opens "sdafile.doc" for input under `number`: the listing or the work list that the command
// run last was to make. When it is missing and that command did not do its work, the failure
// names the command and the last line it wrote, in place of the host's words.
void OpenListFile(RunState& state, int number);

// Lists `newDir` through the command interpreter into "sdafile.doc", filters the listing into
// "temp.lst", deletes the listing and has "temp.lst" renamed to "sdafile.doc". Returns with no
// file open.
void BuildWorkList(RunState& state);

}  // namespace talmero
