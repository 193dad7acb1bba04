#include "arguments/join_arguments.h"

namespace talmero {

std::string JoinArguments(int argc, const char* const* argv, int first) {
  std::string joined;
  for (int i = first; i < argc; ++i) {
    if (i > first) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

}  // namespace talmero
