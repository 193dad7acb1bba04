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
#include "system/host_calls.h"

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
  const int descriptor =
      HostCalls(calls).Open(target.path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (descriptor < 0) return errno;
  const int error = TruncateFile(calls, descriptor, target.oldLength);
  calls.Close(descriptor);
  return error;
}

// Opens the target of ">>": through a link as well, a link that leads nowhere getting what it
// leads to created, as a log does; a name that is not there is created exclusively, so that
// it needs no look. Nothing when it cannot be (a directory, a read-only file, a failed open,
// told to the run); raises PathFileAccessError for a name that is no regular file.
std::optional<Target> OpenToAppend(NameResolver& names, const std::string& name,
                                   CommandOutput& output) {
  constexpr Place kPlace = Place::kNameResolver;
  SystemCalls& calls = names.calls();
  struct stat status;
  HostName host;
  int descriptor = -1;
  // Twice at most: a name made by another program between the look-up and the create is
  // looked up anew.
  for (int attempt = 0; attempt < 2 && descriptor < 0; ++attempt) {
    host = names.Resolve(name, kPlace);
    if (host.isDirectory || (host.exists && IsReadOnlyFile(calls, host, kPlace))) {
      return std::nullopt;
    }
    if (host.exists && !host.isRegular && !host.leadsNowhere) {
      throw RunError(ErrorNumber::kPathFileAccessError, kPlace, kNotARegularFileWords);
    }
    const int flags = O_WRONLY | O_CREAT | O_APPEND | (host.exists ? 0 : O_EXCL);
    descriptor = OpenRegularFile(calls, host.path, flags, 0666, status, kPlace);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    output.TellFailure("create", host.path, errno);
    return std::nullopt;
  }
  if (!host.exists) names.NoteCreated(host.directory, host.leaf);
  return Target{descriptor, host.path, true, host.exists, status.st_size};
}

// Opens the target of ">" as a new file (see OpenForWriting), which replaces every case twin
// of the name, and a link. Nothing when it cannot be (a name that may not be written, a failed
// open, told to the run); raises what the look-up raises.
std::optional<Target> OpenToReplace(NameResolver& names, const std::string& name,
                                    CommandOutput& output) {
  try {
    HostName host;
    const OutputOpen opened =
        OpenForWriting(names, name, host, Place::kNameResolver, NameResolver::Misses::kCheck,
                       [](const std::string&, const struct stat&) { return false; });
    return Target{opened.descriptor, host.path, true, false, 0};
  } catch (const RunError& error) {
    // The look-up's own failure, and a name that is no file, are the command's failure.
    if (error.operation().empty() || error.reason() == kNotARegularFileWords) throw;
    TellFailure(output, error);
    return std::nullopt;
  }
}

// Opens the target without blocking; nothing when it cannot be. Raises PathFileAccessError for
// a name that is no regular file, and what the look-up raises.
std::optional<Target> OpenTarget(NameResolver& names, const std::string& name, bool append,
                                 CommandOutput& output) {
  if (NamesNul(name)) {
    ResolveDirectory(names, SplitDosPath(name).directoryPart, Place::kNameResolver);
    Target target;
    target.descriptor =
        HostCalls(names.calls()).Open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (target.descriptor < 0) return std::nullopt;
    return target;
  }
  return append ? OpenToAppend(names, name, output) : OpenToReplace(names, name, output);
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
    const int closeError =
        HostCalls(calls).Close(std::exchange(target->descriptor, -1)) == 0 ? 0 : errno;
    if (closeError != 0) {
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
