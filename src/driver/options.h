#pragma once

#include <optional>
#include <string>

namespace talmero {

// What the Linux conventions have a program write to standard output when "--help" or
// "--version" is its only argument: a short usage, or the name and the banner's version
// ("talmero 1.00"). Nothing for any other command line, which names the configuration file.
std::optional<std::string> OptionText(int argc, const char* const* argv);

}  // namespace talmero
