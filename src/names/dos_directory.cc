#include "names/dos_directory.h"

#include <cstring>
#include <optional>

#include "errors/dos_error.h"
#include "names/dos_name.h"

namespace talmero {
namespace {

// As the screen has always said it of a name that is no file or directory.
constexpr std::string_view kNoFileWords = " is no file or directory and is not listed";

}  // namespace

DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory,
                              const ErrorContext& context) {
  using Kind = DirectoryEntries::Kind;
  DosDirectory directory{ReadHostDirectory(calls, hostDirectory, context), {}, 0, {}, {}};
  const DirectoryEntries& host = directory.host;
  directory.visible.resize(host.size());
  // Built at the first name with small letters: a name in capitals finds itself, being the
  // exact match of its own look-up, so a directory of such names needs no index.
  std::optional<NameIndex> index;
  for (size_t i = 0; i < host.size(); ++i) {
    const std::string_view name = host.name(i);
    const DosNameCase nameCase = CaseOfDosName(name);
    if (nameCase == DosNameCase::kNoDosName) {
      directory.notListed.push_back(
          {std::string(name), " has no DOS name and is not listed", "no DOS name"});
      continue;
    }
    if (nameCase == DosNameCase::kSmallLetters) {
      if (!index) index.emplace(host);
      const size_t chosen = index->Find(UpperAscii(name));
      if (chosen != i) {
        directory.notListed.push_back(
            {std::string(name),
             " has the DOS name of " + std::string(host.name(chosen)) + " and is not listed",
             "case twin of " + JoinHostPath(hostDirectory, host.name(chosen))});
        continue;
      }
    }
    const Kind kind = host.kind(i);
    const int lookError = host.lookError(i);
    if (lookError != 0 && !CannotBeLookedAt(lookError)) {
      directory.failedLooks.push_back(i);
    } else if (lookError != 0) {
      directory.notListed.push_back(
          {std::string(name), std::string(kNoFileWords),
           "cannot be looked at (" + std::string(std::strerror(lookError)) + ")"});
    } else if (kind == Kind::kOther || kind == Kind::kNowhere) {
      directory.notListed.push_back(
          {std::string(name), std::string(kNoFileWords), "no file or directory"});
    } else {
      directory.visible[i] = true;
      ++directory.visibleCount;
    }
  }
  return directory;
}

RunError LookFailure(const DosDirectory& directory, const std::string& hostDirectory, size_t entry,
                     Place place) {
  return HostError(directory.host.lookError(entry), place, "look at",
                   JoinHostPath(hostDirectory, directory.host.name(entry)));
}

std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, const ErrorContext& context) {
  const DosDirectory directory = ReadDosDirectory(calls, hostDirectory, context);
  const DosPattern wanted(pattern);
  for (size_t entry : directory.failedLooks) {
    if (wanted.Matches(directory.host.name(entry))) {
      throw LookFailure(directory, hostDirectory, entry, context.place);
    }
  }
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
