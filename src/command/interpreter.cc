#include "command/interpreter.h"

#include <fcntl.h>

#include <array>

#include "command/command_line.h"
#include "command/dir_command.h"
#include "command/file_commands.h"
#include "command/messages.h"
#include "platform/dos_files.h"
#include "platform/dos_name.h"

namespace talmero {
namespace {

using CommandFunction = int (*)(HostNames&, const std::vector<std::string>&, const CommandOutput&);

struct CommandEntry {
  std::string_view word;
  CommandFunction run;
};

constexpr std::array kCommands = {
    CommandEntry{"DIR", RunDir},       CommandEntry{"REN", RunRename},
    CommandEntry{"RENAME", RunRename}, CommandEntry{"DEL", RunDelete},
    CommandEntry{"ERASE", RunDelete},
};

// Opens the redirection target, matched like every other name; -1 when it cannot be.
int OpenTarget(HostNames& names, const std::string& target, bool append) {
  const HostName host = names.Resolve(target, Place::kHostNames);
  if (host.isDirectory || (host.exists && IsReadOnlyFile(names.calls(), host))) return -1;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return names.calls().Open(host.path, flags, 0666);
}

}  // namespace

int RunCommandLine(std::string_view line, const CommandOutput& output, SystemCalls& calls) {
  const std::optional<CommandLine> command = ParseCommandLine(line);
  if (!command) {
    output.Message(messages::kFileCreationError);
    return 1;
  }
  const std::string word = UpperAscii(command->word);
  if (word.empty()) return 0;
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& candidate : kCommands) {
    if (candidate.word == word) entry = &candidate;
  }
  if (entry == nullptr) {
    output.Message(messages::kBadCommand);
    return 1;
  }
  HostNames names(calls);
  int target = -1;
  int status = 1;
  try {
    CommandOutput redirected = output;
    if (command->redirectTarget) {
      target = OpenTarget(names, *command->redirectTarget, command->appendToTarget);
      if (target < 0) {
        output.Message(messages::kFileCreationError);
        return 1;
      }
      redirected.out = target;
    }
    status = entry->run(names, command->arguments, redirected);
  } catch (const RunError& error) {
    output.Message(messages::ForError(error.number()));
  }
  if (target >= 0) calls.Close(target);
  return status;
}

}  // namespace talmero
