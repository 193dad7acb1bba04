#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "errors/run_error.h"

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

}  // namespace testing
}  // namespace talmero
