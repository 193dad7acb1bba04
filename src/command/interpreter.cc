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
#include "disk/case_twins.h"
#include "disk/output_file.h"
#include "disk/read_only.h"
#include "disk/regular_file.h"
#include "errors/dos_error.h"
#include "names/dos_name.h"
#include "names/dos_path.h"
#include "system/ending.h"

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

// Tells the run what the host said of a failed command, where it named a host path.
void TellFailure(CommandOutput& output, const RunError& error) {
  if (error.hostError() == 0 || error.path().empty()) return;
  output.TellFailure(error.operation().empty() ? "open" : error.operation(), error.path(),
                     error.hostError());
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
  const int error = TruncateFile(calls, descriptor, target.oldLength);
  calls.Close(descriptor);
  return error;
}

// Opens the target of ">>": through a link as well; a name that is not there is created
// exclusively, so that it needs no look.
OutputOpen OpenToAppend(SystemCalls& calls, const HostName& host, struct stat& status) {
  const int flags = O_WRONLY | O_CREAT | O_APPEND | (host.exists ? 0 : O_EXCL);
  return OutputOpen{OpenRegularFile(calls, host.path, flags, 0666, status, Place::kNameResolver),
                    !host.exists};
}

// Opens the target without blocking; nothing when it cannot be (a directory, a read-only
// file, a failed open, told to the run). Raises PathFileAccessError for a name that is no
// regular file, and what the look-up raises; a failure after the open leaves no target that
// ">" made or would have replaced. ">" replaces every case twin of the name, and a link
// (see OpenForOutput).
std::optional<Target> OpenTarget(NameResolver& names, const std::string& name, bool append,
                                 CommandOutput& output) {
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
  HostName host = names.Resolve(name, kPlace);
  struct stat status;
  OutputOpen opened;
  // Twice at most: a name made by another program between the look-up and the create is
  // looked up anew.
  std::vector<std::string> twins;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) host = names.Resolve(name, kPlace);
    if (host.isDirectory || (host.exists && IsReadOnlyFile(calls, host, kPlace))) {
      return std::nullopt;
    }
    if (host.exists && !host.isRegular && (append || !host.leadsNowhere)) {
      throw RunError(ErrorNumber::kPathFileAccessError, kPlace).Because(kNotARegularFileWords);
    }
    twins = append ? std::vector<std::string>{}
                   : TwinsToReplace(names, host, kPlace, NameResolver::Misses::kCheck);
    try {
      // Never O_TRUNC: the target is cut only once it is known to be a regular file.
      opened =
          append ? OpenToAppend(calls, host, status) : OpenForOutput(names, host, status, kPlace);
    } catch (RunError& error) {
      // Its check failed: ">" would have replaced it, and its old content is no listing.
      if (!append && host.exists && error.hostError() != 0) calls.Unlink(host.path);
      error.About("create", host.path);
      throw;
    }
    if (opened.descriptor >= 0 || errno != EEXIST) break;
  }
  if (opened.descriptor < 0) {
    output.TellFailure("create", host.path, errno);
    return std::nullopt;
  }
  target.descriptor = opened.descriptor;
  target.path = host.path;
  target.isRegular = true;
  target.appended = append && !opened.created;
  target.oldLength = status.st_size;
  try {
    if (!append && status.st_size > 0) {
      if (const int error = TruncateFile(calls, target.descriptor, 0)) {
        throw HostError(error, kPlace, "truncate", host.path);
      }
    }
    RemoveTwins(names, host, twins, kPlace);
  } catch (...) {
    calls.Close(target.descriptor);
    TakeBack(calls, target);
    throw;
  }
  return target;
}

CommandStatus Run(const CommandEntry& entry, NameResolver& names, const CommandLine& command,
                  CommandOutput& output) {
  try {
    return entry.run(names, command.arguments, output);
  } catch (const RunError& error) {
    output.Message(messages::ForError(error.number()));
    TellFailure(output, error);
    return CommandStatus::kFailed;
  }
}

}  // namespace

int RunCommandLine(std::string_view line, int out, int err, SystemCalls& calls, int channel) {
  CommandOutput output(calls, out, err);
  output.SetChannel(channel);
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
      target =
          OpenTarget(names, UpperAscii(*command->redirectTarget), command->appendToTarget, output);
    } catch (const RunError& error) {
      output.Message(messages::ForError(error.number()));
      TellFailure(output, error);
      return 1;
    }
    if (!target) {
      output.Message(messages::kFileCreationError);
      return 1;
    }
    output.RedirectTo(target->descriptor);
  }
  CommandStatus status = Run(*entry, names, *command, output);
  if (output.channelLost()) status = CommandStatus::kFailed;
  if (!output.Flush()) {
    output.Message(output.failure() == 0 ? messages::kInsufficientDiskSpace
                                         : messages::ForErrno(output.failure()));
    // A disk file that takes only part of a write has no room for the rest.
    if (target) {
      output.TellFailure("write to", target->path,
                         output.failure() == 0 ? ENOSPC : output.failure());
    }
    status = CommandStatus::kFailed;
  }
  if (target) {
    // A target that the close reports a failure for may have lost some of the listing.
    const int closeError = calls.Close(std::exchange(target->descriptor, -1)) == 0 ? 0 : errno;
    if (closeError != 0 && closeError != EINTR) {
      output.Message(messages::ForErrno(closeError));
      output.TellFailure("close", target->path, closeError);
      status = CommandStatus::kFailed;
    }
    if (status == CommandStatus::kFailed) {
      if (const int error = TakeBack(calls, *target)) {
        output.Message(messages::ForErrno(error));
        output.TellFailure("remove", target->path, error);
      }
    }
  }
  if (output.channelLost()) return kChannelLost;
  return status == CommandStatus::kDone ? 0 : 1;
}

}  // namespace talmero
