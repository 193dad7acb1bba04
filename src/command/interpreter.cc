#include "command/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "command/command_line.h"
#include "command/dir_command.h"
#include "command/file_commands.h"
#include "command/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/dos_name.h"

namespace talmero {
namespace {

using CommandFunction = CommandStatus (*)(HostNames&, const std::vector<std::string>&,
                                          CommandOutput&);

struct CommandEntry {
  std::string_view word;
  CommandFunction run;
};

constexpr std::array kCommands = {
    CommandEntry{"DIR", RunDir},       CommandEntry{"REN", RunRename},
    CommandEntry{"RENAME", RunRename}, CommandEntry{"DEL", RunDelete},
    CommandEntry{"ERASE", RunDelete},
};

// The redirection target, matched like every other name.
struct Target {
  int descriptor = -1;
  std::string path;
  bool isRegular = false;  // a disk file (not, say, /dev/null)
  bool appended = false;   // ">>" on a file that was there: it had `oldLength` bytes
  off_t oldLength = 0;
};

// Opens the target; nothing when it cannot be (a directory, a read-only file, a failure).
std::optional<Target> OpenTarget(HostNames& names, const std::string& name, bool append) {
  const HostName host = names.Resolve(name, Place::kHostNames);
  if (host.isDirectory || (host.exists && IsReadOnlyFile(names.calls(), host))) return std::nullopt;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  Target target;
  target.descriptor = names.calls().Open(host.path, flags, 0666);
  if (target.descriptor < 0) return std::nullopt;
  target.path = host.path;
  struct stat status;
  if (names.calls().Fstat(target.descriptor, &status) == 0) {
    target.isRegular = S_ISREG(status.st_mode);
    target.appended = append && host.exists;
    target.oldLength = status.st_size;
  }
  return target;
}

// A command that failed leaves no target that could pass for its output: what it created or
// cut is removed, what it appended to is cut back to its old length.
void TakeBack(SystemCalls& calls, const Target& target) {
  if (!target.isRegular) return;
  if (target.appended) {
    calls.Truncate(target.descriptor, target.oldLength);
  } else {
    calls.Unlink(target.path);
  }
}

CommandStatus Run(const CommandEntry& entry, HostNames& names, const CommandLine& command,
                  CommandOutput& output) {
  try {
    return entry.run(names, command.arguments, output);
  } catch (const RunError& error) {
    output.Message(messages::ForError(error.number()));
    return CommandStatus::kFailed;
  }
}

}  // namespace

int RunCommandLine(std::string_view line, int out, int err, SystemCalls& calls) {
  CommandOutput output(calls, out, err);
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
  std::optional<Target> target;
  if (command->redirectTarget) {
    try {
      target = OpenTarget(names, UpperAscii(*command->redirectTarget), command->appendToTarget);
    } catch (const RunError& error) {
      output.Message(messages::ForError(error.number()));
      return 1;
    }
    if (!target) {
      output.Message(messages::kFileCreationError);
      return 1;
    }
    output.RedirectTo(target->descriptor);
  }
  CommandStatus status = Run(*entry, names, *command, output);
  if (!output.Flush()) {
    output.Message(
        output.failure() == 0
            ? messages::kInsufficientDiskSpace
            : messages::ForError(RunErrorFromErrno(output.failure(), Place::kHostNames).number()));
    status = CommandStatus::kFailed;
  }
  if (target) {
    if (status == CommandStatus::kFailed) TakeBack(calls, *target);
    calls.Close(target->descriptor);
  }
  return status == CommandStatus::kDone ? 0 : 1;
}

}  // namespace talmero
