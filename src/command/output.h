#pragma once

#include <string_view>

namespace talmero {

// Where a command writes: its listing and other normal output (`out`, the one stream that
// ">" redirects) and its messages (`err`). Both are file descriptors.
struct CommandOutput {
  int out;
  int err;

  // Writes the text and CR LF to `out`.
  void Line(std::string_view text) const;
  // Writes the text and CR LF to `err`.
  void Message(std::string_view text) const;
};

}  // namespace talmero
