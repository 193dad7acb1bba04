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
      // The listing command fails before it has replaced the SDAFILE.DOC that an earlier run
      // left (its target's look-up, open, check or cut-back; killed there); the run takes the
      // stale listing for its own. Mended by removing SDAFILE.DOC before the listing command.
      {"a stale work list taken for the new one",
       [](const SweepCase& c) {
         return c.call.byInterpreter && c.number < c.listingEnd &&
                (c.call.path == "." || c.call.path.starts_with("SDAFILE.DOC"));
       }},
      // DIR leaves out an .SDA that it cannot look at. Mended by DIR failing on such a look.
      {"DIR drops an .SDA that it cannot look at",
       [](const SweepCase& c) {
         return c.call.byInterpreter && c.call.call == Call::kStat &&
                c.call.path.starts_with("in/") && c.fault != "wrapped";
       }},
      // An interpreter killed behind a shell wrapper ends with exit status 137; the run takes
      // its cut listing. Mended by statuses other than 0 and 1 failing RunCommand.
      {"a killed interpreter behind a wrapper goes unseen",
       [](const SweepCase& c) { return c.fault == "wrapped"; }},
      // A wait that fails (ECHILD where SIGCHLD is ignored) is taken for an exit status of 0.
      // Mended by any failure of the wait failing RunCommand.
      {"a failed wait for the interpreter taken for success",
       [](const SweepCase& c) {
         return c.call.call == Call::kWaitProcess && (c.fault == "EIO" || c.fault == "ECHILD");
       }},
      // The read-back that looks for the log's trailing Ctrl-Z fails and is skipped: the new
      // lines follow the Ctrl-Z. Mended by that check working or failing the Append open.
      {"new log lines behind a Ctrl-Z",
       [](const SweepCase& c) {
         return !c.call.byInterpreter && (c.fault == "EIO" || c.fault == "EINTR") &&
                (c.call.path == "ACT.LOG for reading" ||
                 (c.call.path == "ACT.LOG" &&
                  (c.call.call == Call::kSeek || c.call.call == Call::kRead)));
       }},
      // An ending signal noted once the last log entry is under way is never looked at again:
      // the run ends with exit 0 instead of dying of it.
      {"an ending signal at the end of the run is lost",
       [](const SweepCase& c) {
         return c.fault == "signal" && !c.call.byInterpreter && c.number >= c.lastLogEntry;
       }},
  };
  return cases;
}

}  // namespace talmero
