#pragma once

#include <string>

namespace talmero {

// The arguments from `first` on, joined with single blanks: a command line handed over as
// separate arguments, taken as the one text it was.
std::string JoinArguments(int argc, const char* const* argv, int first);

}  // namespace talmero
