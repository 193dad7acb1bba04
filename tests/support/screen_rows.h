#pragma once

#include <string>
#include <string_view>

namespace talmero::testing {

// A screen row without the blanks that end it.
inline std::string Trimmed(std::string_view row) {
  const size_t end = row.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : row.substr(0, end + 1));
}

}  // namespace talmero::testing
