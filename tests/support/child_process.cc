/*
 * Prepares and makes the exec step of a forked child. ChildEnvironment merges the inherited
 * environment with a test's own entries, and ExecInChild takes such a list to replace the process
 * image.
 */
#include "support/child_process.h"

#include <unistd.h>

#include <string_view>

extern char** environ;

namespace talmero::testing {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& wanted) {
  auto replaced = [&](std::string_view entry) {
    // The name keeps its '=', so a wanted "TERM=dumb" replaces "TERM=xterm" but leaves
    // "TERMINFO=/x" alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (name == "COMSPEC=") return true;
    for (const std::string& mine : wanted) {
      if (std::string_view(mine).starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) entries.emplace_back(*entry);
  }
  // Wanted entries do not pass through `replaced`, so a COMSPEC given here does reach the child.
  for (size_t i = 0; i < wanted.size(); ++i) {
    const std::string_view name = std::string_view(wanted[i]).substr(0, wanted[i].find('=') + 1);
    bool later = false;  // a later entry of the same name wins
    for (size_t j = i + 1; j < wanted.size(); ++j) {
      later = later || std::string_view(wanted[j]).starts_with(name);
    }
    if (!later) entries.push_back(wanted[i]);
  }
  return entries;
}

void ExecInChild(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
  // The arrays borrow the strings' own memory, so both vectors must stay alive until execve. No
  // PATH search is made: the first argument must be present and name the program file.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace talmero::testing
