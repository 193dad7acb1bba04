#include "platform/dos_files.h"

#include <sys/stat.h>

#include <unordered_map>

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

DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory, Place place) {
  const std::vector<HostEntry> host = ReadHostDirectory(calls, hostDirectory, place);
  // For each DOS name, the host name that a look-up in capitals finds.
  std::unordered_map<std::string, const HostEntry*> found;
  for (const HostEntry& entry : host) {
    if (!IsDosName(entry.name)) continue;
    const std::string dosName = UpperAscii(entry.name);
    auto [it, inserted] = found.try_emplace(dosName, &entry);
    if (inserted || it->second->name == dosName) continue;
    if (entry.name == dosName || entry.name < it->second->name) it->second = &entry;
  }
  DosDirectory directory;
  for (const HostEntry& entry : host) {
    if (!IsDosName(entry.name)) {
      directory.notListed.push_back({entry.name, " has no DOS name and is not listed"});
      continue;
    }
    const HostEntry* chosen = found.at(UpperAscii(entry.name));
    if (chosen != &entry) {
      directory.notListed.push_back(
          {entry.name, " has the DOS name of " + chosen->name + " and is not listed"});
    } else if (!entry.isRegular && !entry.isDirectory) {
      directory.notListed.push_back({entry.name, " is no file or directory and is not listed"});
    } else {
      directory.entries.push_back(entry);
    }
  }
  return directory;
}

std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, Place place) {
  std::vector<std::string> matches;
  for (const HostEntry& entry : ReadDosDirectory(calls, hostDirectory, place).entries) {
    if (entry.isRegular && MatchesDosPattern(pattern, entry.name)) matches.push_back(entry.name);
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
