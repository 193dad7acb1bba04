#include "command/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <utility>

#include "command/command_line.h"
#include "command/dir_command.h"
#include "command/file_commands.h"
#include "command/messages.h"
#include "errors/dos_error.h"
#include "names/case_twins.h"
#include "names/dos_name.h"
#include "names/dos_path.h"
#include "names/read_only.h"
#include "names/regular_file.h"
#include "system/run_ending.h"

namespace talmero {
namespace {

using CommandFunction = CommandStatus (*)(NameResolver&, const std::vector<std::string>&,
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
  bool isRegular = false;  // a disk file (not the device NUL)
  bool appended = false;   // ">>" on a file that was there: it had `oldLength` bytes
  off_t oldLength = 0;
};

// NUL in any directory, with any extension, is the device that discards, as on DOS.
bool NamesNul(std::string_view name) {
  const std::string_view leaf = SplitDosPath(name).pattern;
  return leaf.substr(0, leaf.find('.')) == "NUL";
}

// Opens the target without blocking; nothing when it cannot be (a directory, a read-only
// file, a failure). Raises PathFileAccessError for a name that is no regular file, and what
// the look-up raises. ">" replaces every case twin of the name.
std::optional<Target> OpenTarget(NameResolver& names, const std::string& name, bool append) {
  constexpr Place kPlace = Place::kNameResolver;
  SystemCalls& calls = names.calls();
  Target target;
  if (NamesNul(name)) {
    ResolveDirectory(names, SplitDosPath(name).directoryPart, kPlace);
    target.descriptor = RetryInterrupted(
        [&] { return calls.Open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY, 0); });
    if (target.descriptor < 0) return std::nullopt;
    return target;
  }
  const HostName host = names.Resolve(name, kPlace);
  if (host.isDirectory || (host.exists && IsReadOnlyFile(calls, host))) return std::nullopt;
  if (host.exists && !host.isRegular) {
    throw RunError(ErrorNumber::kPathFileAccessError, kPlace).Because(kNotARegularFileWords);
  }
  const std::vector<std::string> twins =
      append ? std::vector<std::string>{}
             : TwinsToReplace(names, host, kPlace, NameResolver::Misses::kCheck);
  struct stat status;
  // Never O_TRUNC: the target is cut only once it is known to be a regular file.
  target.descriptor = OpenRegularFile(
      calls, host.path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0666, status, kPlace);
  if (target.descriptor < 0) return std::nullopt;
  target.path = host.path;
  target.isRegular = true;
  target.appended = append && host.exists;
  target.oldLength = status.st_size;
  try {
    if (!append && status.st_size > 0 && calls.Truncate(target.descriptor, 0) != 0) {
      throw RunErrorFromErrno(errno, kPlace).About("truncate", host.path);
    }
    RemoveTwins(names, host, twins, kPlace);
  } catch (...) {
    calls.Close(target.descriptor);
    throw;
  }
  return target;
}

// A command that failed leaves no target that could pass for its output: what it created or
// cut is removed, what it appended to is cut back to its old length (the target is closed by
// then). Returns 0 or the errno value of the failure that left the target behind.
int TakeBack(SystemCalls& calls, const Target& target) {
  if (!target.isRegular) return 0;
  if (!target.appended) return calls.Unlink(target.path) == 0 || errno == ENOENT ? 0 : errno;
  const int descriptor = RetryInterrupted(
      [&] { return calls.Open(target.path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0); });
  if (descriptor < 0) return errno;
  const int error = calls.Truncate(descriptor, target.oldLength) == 0 ? 0 : errno;
  calls.Close(descriptor);
  return error;
}

// The message for a host failure, by its errno value.
std::string_view MessageForErrno(int error) {
  return messages::ForError(RunErrorFromErrno(error, Place::kNameResolver).number());
}

CommandStatus Run(const CommandEntry& entry, NameResolver& names, const CommandLine& command,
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
  NameResolver names(calls);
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
    output.Message(output.failure() == 0 ? messages::kInsufficientDiskSpace
                                         : MessageForErrno(output.failure()));
    status = CommandStatus::kFailed;
  }
  if (target) {
    // A target that the close reports a failure for may have lost some of the listing.
    const int closeError = calls.Close(std::exchange(target->descriptor, -1)) == 0 ? 0 : errno;
    if (closeError != 0 && closeError != EINTR) {
      output.Message(MessageForErrno(closeError));
      status = CommandStatus::kFailed;
    }
    if (status == CommandStatus::kFailed) {
      if (const int error = TakeBack(calls, *target)) output.Message(MessageForErrno(error));
    }
  }
  return status == CommandStatus::kDone ? 0 : 1;
}

}  // namespace talmero
