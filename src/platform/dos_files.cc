#include "platform/dos_files.h"

#include <sys/stat.h>

#include "platform/dos_name.h"

namespace talmero {

FileSpec SplitFileSpec(std::string_view fileSpec) {
  const size_t cut = fileSpec.find_last_of("\\/:");
  FileSpec split;
  if (cut != std::string_view::npos) split.directoryPart = fileSpec.substr(0, cut + 1);
  split.pattern = fileSpec.substr(split.directoryPart.size());
  while (!split.pattern.empty() && split.pattern.back() == ' ') split.pattern.remove_suffix(1);
  return split;
}

std::string ResolveDirectory(HostNames& names, std::string_view directoryPart, Place place) {
  const HostName directory = names.Resolve(directoryPart.empty() ? "." : directoryPart, place);
  if (!directory.exists || !directory.isDirectory) {
    throw RunError(ErrorNumber::kPathNotFound, place);
  }
  return directory.path;
}

std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, Place place) {
  std::vector<std::string> matches;
  for (const HostEntry& entry : ReadHostDirectory(calls, hostDirectory, place)) {
    if (!entry.isDirectory && IsDosName(entry.name) && MatchesDosPattern(pattern, entry.name)) {
      matches.push_back(entry.name);
    }
  }
  return matches;
}

bool IsReadOnlyMode(unsigned mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

bool IsReadOnlyFile(SystemCalls& calls, const std::string& path) {
  struct stat status;
  return calls.Stat(path, &status) == 0 && IsReadOnlyMode(status.st_mode);
}

bool IsReadOnlyFile(SystemCalls& calls, const HostName& host) {
  return host.mode != 0 ? IsReadOnlyMode(host.mode) : IsReadOnlyFile(calls, host.path);
}

}  // namespace talmero
