// The faults that the fault sweep makes in each call of a run.
#pragma once

#include <cerrno>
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
inline constexpr NamedFault kEveryWait{"every ENOMEM", testing::SweepFault::Kind::kEveryWait,
                                       ENOMEM};

// The faults that fit a call: an I/O error, an interruption and an ending signal for every
// call (for the interpreter's, its kill, also behind a wrapper); a full disk for a write, once
// or from there on, and half the bytes for a read or a write; a refusal for an open; a child that
// cannot be waited for (SIGCHLD ignored); for a wait, every wait from there on failing.
inline std::vector<NamedFault> FaultsFor(const testing::MadeCall& made) {
  using testing::Call;
  const Call call = made.call;
  std::vector<NamedFault> faults = {kEio, kEintr, kSignal};
  if (made.byInterpreter) faults.push_back(kWrapped);
  if (call == Call::kWaitProcess) faults.push_back(kEchild);
  if (call == Call::kPoll) faults.push_back(kEveryWait);
  if (call == Call::kWrite) {
    faults.push_back(kEnospc);
    faults.push_back(kFull);
  }
  if (call == Call::kWrite || call == Call::kRead) faults.push_back(kShort);
  if (call == Call::kOpen) faults.push_back(kEacces);
  return faults;
}

}  // namespace talmero
