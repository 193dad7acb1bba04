#pragma once

#include <string_view>

namespace talmero {

// How a numbered text file is opened: to read, to write anew, or to add lines at its end.
enum class FileMode { kInput, kOutput, kAppend };

// What an open in the mode does, as a failure report names it.
constexpr std::string_view OpenOperation(FileMode mode) {
  switch (mode) {
    case FileMode::kInput:
      break;
    case FileMode::kOutput:
      return "create";
    case FileMode::kAppend:
      return "append to";
  }
  return "open";
}

}  // namespace talmero
