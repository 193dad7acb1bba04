#include "names/dos_directory.h"

#include <optional>

#include "names/dos_name.h"

namespace talmero {
namespace {

bool HasSmallLetters(std::string_view name) {
  for (char c : name) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

}  // namespace

DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory, Place place) {
  using Kind = DirectoryEntries::Kind;
  DosDirectory directory{ReadHostDirectory(calls, hostDirectory, place), {}, 0, {}};
  const DirectoryEntries& host = directory.host;
  directory.visible.resize(host.size());
  // Built at the first name with small letters: a name in capitals finds itself, being the
  // exact match of its own look-up, so a directory of such names needs no index.
  std::optional<NameIndex> index;
  for (size_t i = 0; i < host.size(); ++i) {
    const std::string_view name = host.name(i);
    if (!IsDosName(name)) {
      directory.notListed.push_back({std::string(name), " has no DOS name and is not listed"});
      continue;
    }
    if (HasSmallLetters(name)) {
      if (!index) index.emplace(host);
      const size_t chosen = index->Find(UpperAscii(name));
      if (chosen != i) {
        directory.notListed.push_back(
            {std::string(name),
             " has the DOS name of " + std::string(host.name(chosen)) + " and is not listed"});
        continue;
      }
    }
    if (host.kind(i) == Kind::kOther) {
      directory.notListed.push_back(
          {std::string(name), " is no file or directory and is not listed"});
    } else {
      directory.visible[i] = true;
      ++directory.visibleCount;
    }
  }
  return directory;
}

std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, Place place) {
  const DosDirectory directory = ReadDosDirectory(calls, hostDirectory, place);
  const DosPattern wanted(pattern);
  std::vector<std::string> matches;
  for (size_t i = 0; i < directory.host.size(); ++i) {
    const std::string_view name = directory.host.name(i);
    if (directory.visible[i] && directory.host.kind(i) == DirectoryEntries::Kind::kRegular &&
        wanted.Matches(name)) {
      matches.emplace_back(name);
    }
  }
  return matches;
}

}  // namespace talmero
