#include "names/dos_directory.h"

#include "names/dos_name.h"

namespace talmero {

DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory, Place place) {
  using Kind = DirectoryEntries::Kind;
  DosDirectory directory{ReadHostDirectory(calls, hostDirectory, place), {}, {}};
  const DirectoryEntries& host = directory.host;
  const NameIndex index(host);
  for (size_t i = 0; i < host.size(); ++i) {
    const std::string_view name = host.name(i);
    if (!IsDosName(name)) {
      directory.notListed.push_back({std::string(name), " has no DOS name and is not listed"});
      continue;
    }
    const size_t chosen = index.Find(UpperAscii(name));
    if (chosen != i) {
      directory.notListed.push_back(
          {std::string(name),
           " has the DOS name of " + std::string(host.name(chosen)) + " and is not listed"});
    } else if (host.kind(i) == Kind::kOther) {
      directory.notListed.push_back(
          {std::string(name), " is no file or directory and is not listed"});
    } else {
      directory.visible.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return directory;
}

std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, Place place) {
  const DosDirectory directory = ReadDosDirectory(calls, hostDirectory, place);
  std::vector<std::string> matches;
  for (std::uint32_t i : directory.visible) {
    const std::string_view name = directory.host.name(i);
    if (directory.host.kind(i) == DirectoryEntries::Kind::kRegular &&
        MatchesDosPattern(pattern, name)) {
      matches.emplace_back(name);
    }
  }
  return matches;
}

}  // namespace talmero
