#include "command/file_commands.h"

#include <cerrno>

#include "command/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/dos_name.h"

namespace talmero {

int RunRename(HostNames& names, const std::vector<std::string>& arguments,
              const CommandOutput& output) {
  if (arguments.size() != 2) {
    output.Message(messages::kInvalidNumberOfParameters);
    return 1;
  }
  const std::string& newName = arguments[1];
  if (newName.find_first_of("\\/:") != std::string::npos || !IsDosName(newName)) {
    output.Message(messages::kInvalidParameter);
    return 1;
  }
  const HostName source = names.Resolve(arguments[0], Place::kHostNames);
  if (!source.exists || source.isDirectory || HasWildcards(arguments[0])) {
    output.Message(messages::kDuplicateOrNotFound);
    return 1;
  }
  const HostName target = names.Resolve(JoinHostPath(source.directory, newName), Place::kHostNames);
  if (target.exists) {
    output.Message(messages::kDuplicateOrNotFound);
    return 1;
  }
  if (names.calls().RenameNoReplace(source.path, target.path) != 0) {
    output.Message(errno == EEXIST
                       ? messages::kDuplicateOrNotFound
                       : messages::ForError(RunErrorFromErrno(errno, Place::kHostNames).number()));
    return 1;
  }
  return 0;
}

int RunDelete(HostNames& names, const std::vector<std::string>& arguments,
              const CommandOutput& output) {
  if (arguments.empty()) {
    output.Message(messages::kRequiredParameterMissing);
    return 1;
  }
  if (arguments.size() > 1) {
    output.Message(messages::kInvalidNumberOfParameters);
    return 1;
  }
  const FileSpec fileSpec = SplitFileSpec(arguments[0]);
  const std::string directory = ResolveDirectory(names, fileSpec.directoryPart, Place::kHostNames);
  std::vector<std::string> matches;
  if (HasWildcards(fileSpec.pattern)) {
    matches = MatchingFiles(names.calls(), directory, fileSpec.pattern, Place::kHostNames);
  } else {
    const HostName file = names.Resolve(arguments[0], Place::kHostNames);
    if (file.exists && !file.isDirectory) matches.push_back(file.leaf);
  }
  if (matches.empty()) {
    output.Message(messages::kFileNotFound);
    return 1;
  }
  size_t kept = 0;
  for (const std::string& match : matches) {
    const std::string path = JoinHostPath(directory, match);
    if (IsReadOnlyFile(names.calls(), path) || names.calls().Unlink(path) != 0) ++kept;
  }
  if (kept == matches.size()) output.Message(messages::kAccessDenied);
  return kept == 0 ? 0 : 1;
}

}  // namespace talmero
