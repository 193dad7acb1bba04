#pragma once

#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "errors/run_error.h"
#include "disk/read_only.h"

namespace talmero {

// Lets a failed expectation name the error ("FileNotFound (53)") instead of a bare number.
inline void PrintTo(ErrorNumber number, std::ostream* out) {
  *out << ErrorName(number) << " (" << static_cast<int>(number) << ")";
}

namespace testing {

// The number of the RunError that `action` raised; nothing when it raised none. Use as
// EXPECT_EQ(RaisedBy([&] { ... }), ErrorNumber::kFileNotFound) << the case.
inline std::optional<ErrorNumber> RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return std::nullopt;
}

// The cause line of the RunError that `action` raised; nothing when it raised none.
inline std::optional<std::string> CauseRaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.CauseLine();
  }
  return std::nullopt;
}

// What a cause line says of opening a read-only file of this process's user for writing:
// root may write it, so the program itself refuses it in its own words; any other user is
// refused by the kernel first ("Permission denied"). The program is right both ways.
inline std::string ReadOnlyToWriteWords() {
  return ::geteuid() == 0 ? std::string(kReadOnlyWords) : "Permission denied";
}

}  // namespace testing
}  // namespace talmero
