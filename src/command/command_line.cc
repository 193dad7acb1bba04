/*
 * Takes a command line apart in two passes. The first lifts out redirections wherever they stand
 * and gathers the other characters in `rest`; the second splits `rest` into the word and its
 * arguments.
 */
#include "command/command_line.h"

namespace talmero {
namespace {

void SkipBlanks(std::string_view text, size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(std::string_view text) {
  CommandLine command;
  std::string rest;
  for (size_t at = 0; at < text.size();) {
    if (text[at] != '>') {
      rest += text[at++];
      continue;
    }
    ++at;
    // Set afresh at each ">", so ">>a >b" ends as a plain write to b.
    command.appendToTarget = at < text.size() && text[at] == '>';
    if (command.appendToTarget) ++at;
    SkipBlanks(text, at);
    const size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '>') ++at;
    // Also reached by ">>>x", where the third ">" leaves the target empty.
    if (at == start) return std::nullopt;
    command.redirectTarget = std::string(text.substr(start, at - start));
    rest += ' ';
  }

  size_t at = 0;
  SkipBlanks(rest, at);
  const size_t wordStart = at;
  while (at < rest.size() && rest[at] != ' ' && rest[at] != '\\' && rest[at] != '/') ++at;
  command.word = rest.substr(wordStart, at - wordStart);
  while (true) {
    SkipBlanks(rest, at);
    if (at == rest.size()) break;
    const size_t start = at;
    while (at < rest.size() && rest[at] != ' ') ++at;
    command.arguments.push_back(rest.substr(start, at - start));
  }
  return command;
}

}  // namespace talmero
