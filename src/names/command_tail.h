#pragma once

#include <string>

namespace talmero {

// The arguments from `first` on, joined with single blanks: a command line handed over as
// separate arguments, taken as the one text it was.
inline std::string JoinArguments(int argc, const char* const* argv, int first) {
  std::string joined;
  for (int i = first; i < argc; ++i) {
    if (i > first) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

}  // namespace talmero
