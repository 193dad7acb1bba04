#include "command/file_commands.h"

#include <fcntl.h>

#include <cerrno>

#include "command/messages.h"
#include "disk/read_only.h"
#include "errors/dos_error.h"
#include "names/dos_name.h"
#include "names/files_to_delete.h"

namespace talmero {
namespace {

// The file system cannot rename without replacing (network shares), or has no hard links.
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

// Renames `from` to `to` without ever replacing a file at `to`: atomically where the file
// system can; else through a hard link; else by claiming `to` with an exclusive create and
// renaming over that claim, which is the program's own. Returns 0 or the errno value;
// EEXIST when `to` exists.
int RenameWithoutReplacing(SystemCalls& calls, const std::string& from, const std::string& to) {
  if (calls.RenameNoReplace(from, to) == 0) return 0;
  if (!Unsupported(errno)) return errno;
  if (calls.Link(from, to) == 0) {
    if (calls.Unlink(from) == 0) return 0;
    // Both names would be left: the rename did not happen.
    const int error = errno;
    calls.Unlink(to);
    return error;
  }
  if (!Unsupported(errno)) return errno;
  const int claim = calls.Open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (claim < 0) return errno;
  calls.Close(claim);
  if (calls.Rename(from, to) == 0) return 0;
  const int error = errno;
  calls.Unlink(to);
  return error;
}

}  // namespace

CommandStatus RunRename(NameResolver& names, const std::vector<std::string>& arguments,
                        CommandOutput& output) {
  if (arguments.size() != 2) {
    output.Message(messages::kInvalidNumberOfParameters);
    return CommandStatus::kFailed;
  }
  const std::string oldName = UpperAscii(arguments[0]);
  const std::string newName = UpperAscii(arguments[1]);
  if (newName.find_first_of("\\/:") != std::string::npos || !IsDosName(newName)) {
    output.Message(messages::kInvalidParameter);
    return CommandStatus::kFailed;
  }
  const HostName source = names.Resolve(oldName, Place::kNameResolver);
  RaiseIfMissInUnreadableDirectory(source, Place::kNameResolver);
  if (!source.isRegular || HasWildcards(oldName) || !IsDosName(source.leaf)) {
    output.Message(messages::kDuplicateOrNotFound);
    return CommandStatus::kFailed;
  }
  const HostName target =
      names.Resolve(JoinHostPath(source.directory, newName), Place::kNameResolver);
  if (target.exists) {
    output.Message(messages::kDuplicateOrNotFound);
    return CommandStatus::kFailed;
  }
  if (const int error = RenameWithoutReplacing(names.calls(), source.path, target.path)) {
    output.Message(error == EEXIST ? messages::kDuplicateOrNotFound : messages::ForErrno(error));
    if (error != EEXIST) output.TellFailure("rename", source.path, error);
    return CommandStatus::kFailed;
  }
  return CommandStatus::kDone;
}

CommandStatus RunDelete(NameResolver& names, const std::vector<std::string>& arguments,
                        CommandOutput& output) {
  if (arguments.empty()) {
    output.Message(messages::kRequiredParameterMissing);
    return CommandStatus::kFailed;
  }
  if (arguments.size() > 1) {
    output.Message(messages::kInvalidNumberOfParameters);
    return CommandStatus::kFailed;
  }
  const FilesToDelete found = FindFilesToDelete(names, UpperAscii(arguments[0]),
                                                Place::kNameResolver, PlainName::kDosNameOnly);
  if (found.names.empty()) {
    output.Message(messages::kFileNotFound);
    return CommandStatus::kNothingFound;
  }
  size_t readOnly = 0;
  bool failed = false;
  for (const std::string& match : found.names) {
    const std::string path = JoinHostPath(found.directory, match);
    const Removal removal = RemoveUnlessReadOnly(names.calls(), path);
    if (removal == Removal::kReadOnly) ++readOnly;
    // A file that went meanwhile is as good as deleted; any other failure is one of its own,
    // never a read-only file skipped.
    if (removal == Removal::kFailed && errno != ENOENT) {
      const int error = errno;
      output.Message(messages::ForErrno(error));
      output.TellFailure("remove", path, error);
      failed = true;
    }
  }
  if (!failed && readOnly == found.names.size()) output.Message(messages::kAccessDenied);
  return readOnly == 0 && !failed ? CommandStatus::kDone : CommandStatus::kFailed;
}

}  // namespace talmero
