#pragma once

#include <string>
#include <vector>

namespace talmero::testing {

// This process's environment for a child: without COMSPEC, and with the `wanted` entries
// ("NAME=value") replacing those of the same name; of two wanted entries, the later wins.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& wanted);

// In a forked child: runs the program with these arguments and this environment; exits 127
// when it cannot.
[[noreturn]] void ExecInChild(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment);

}  // namespace talmero::testing
