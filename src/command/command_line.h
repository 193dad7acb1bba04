#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmero {

// A command line taken apart: the command word, its blank-separated arguments and the output
// redirection (the last "> file" wins; ">>" appends).
struct CommandLine {
  std::string word;
  std::vector<std::string> arguments;
  std::optional<std::string> redirectTarget;
  bool appendToTarget = false;
};

// The command word ends at a blank, "\", "/" or the end of the line, so "dir\*.sda" is DIR of
// "\*.sda". Returns nothing for a ">" without a target.
std::optional<CommandLine> ParseCommandLine(std::string_view text);

}  // namespace talmero
