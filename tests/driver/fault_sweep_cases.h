// The faults that the sweep makes in each call, and those it finds that are not mended yet.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "support/sweep_system_calls.h"

namespace talmero {

// A fault as a failure names it.
struct NamedFault {
  const char* name;
  testing::SweepFault::Kind kind;
  int error;
};

inline constexpr NamedFault kEio{"EIO", testing::SweepFault::Kind::kError, EIO};
inline constexpr NamedFault kEintr{"EINTR", testing::SweepFault::Kind::kError, EINTR};
inline constexpr NamedFault kEnospc{"ENOSPC", testing::SweepFault::Kind::kError, ENOSPC};
inline constexpr NamedFault kEacces{"EACCES", testing::SweepFault::Kind::kError, EACCES};
inline constexpr NamedFault kShort{"short", testing::SweepFault::Kind::kShort, 0};
inline constexpr NamedFault kSignal{"signal", testing::SweepFault::Kind::kSignal, 0};
inline constexpr NamedFault kWrapped{"wrapped", testing::SweepFault::Kind::kWrappedKill, 0};
inline constexpr NamedFault kEchild{"ECHILD", testing::SweepFault::Kind::kError, ECHILD};
inline constexpr NamedFault kFull{"full", testing::SweepFault::Kind::kDiskFull, ENOSPC};

// The faults that fit a call: an I/O error, an interruption and an ending signal for every
// call (for the interpreter's, its kill, also behind a wrapper); a full disk for a write, once
// or from there on, and half the bytes for a read or a write; a refusal for an open; a child that
// cannot be waited for (SIGCHLD ignored).
inline std::vector<NamedFault> FaultsFor(const testing::MadeCall& made) {
  using testing::Call;
  const Call call = made.call;
  std::vector<NamedFault> faults = {kEio, kEintr, kSignal};
  if (made.byInterpreter) faults.push_back(kWrapped);
  if (call == Call::kWaitProcess) faults.push_back(kEchild);
  if (call == Call::kWrite) {
    faults.push_back(kEnospc);
    faults.push_back(kFull);
  }
  if (call == Call::kWrite || call == Call::kRead) faults.push_back(kShort);
  if (call == Call::kOpen) faults.push_back(kEacces);
  return faults;
}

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
