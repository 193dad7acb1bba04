#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/sweep_system_calls.h"

namespace talmero {

// One case of the fault sweep, as the table of open cases sees it.
struct SweepCase {
  std::string_view fault;  // "EIO", "EINTR", "signal", "wrapped", ...
  const testing::MadeCall& call;
  long number;
  long listingEnd;    // the number of the wait for the listing command
  long lastLogEntry;  // the number of the open of the log for the last entry
};

// Faults that the sweep finds and that are not mended yet, each with what goes wrong and what
// mends it. A case that one of these matches is shown, not failed; an entry that matches no
// failing case any more is shown too, to be taken out. The table empties as they are mended.
struct OpenCase {
  const char* what;
  bool (*matches)(const SweepCase&);
};

inline const std::vector<OpenCase>& OpenCases() {
  using testing::Call;
  static const std::vector<OpenCase> cases = {
      // The interpreter creates its redirection target, and the check right after fails: the
      // target is closed but left behind, empty, and the run finds no .SDA file to process.
      // Mended by a redirected command that fails leaving no target that it made.
      {"a target made and then given up is left empty",
       [](const SweepCase& c) {
         return c.call.byInterpreter && c.number < c.listingEnd && c.call.call == Call::kFstat &&
                c.call.path == "SDAFILE.DOC";
       }},
      // DIR leaves out an .SDA that it cannot look at. Mended by DIR failing on such a look.
      {"DIR drops an .SDA that it cannot look at",
       [](const SweepCase& c) {
         return c.call.byInterpreter && c.call.call == Call::kStat &&
                c.call.path.starts_with("in/") && c.fault != "wrapped";
       }},
  };
  return cases;
}

}  // namespace talmero
