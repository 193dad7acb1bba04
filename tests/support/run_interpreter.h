#pragma once

#include <string>

namespace talmero::testing {

struct InterpreterResult {
  int exitStatus = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the bundled interpreter as "talmero-command /C <line>" in `directory`.
InterpreterResult RunInterpreter(const std::string& line, const std::string& directory);

}  // namespace talmero::testing
