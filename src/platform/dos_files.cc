/*
 * Shows host directories the way a DOS program sees them. ReadDosDirectory sorts a directory's
 * entries into those DOS can name and those it cannot, with a reason for each of the latter, and
 * MatchingFiles filters the visible ones by pattern. SplitFileSpec cuts a file specification into
 * directory and pattern, and ResolveDirectory turns a directory part into a host path. The mode
 * tests at the end decide what counts as read-only.
 */
#include "platform/dos_files.h"

#include <sys/stat.h>

#include <cstdint>

#include "platform/dos_name.h"

namespace talmero {

// The colon counts as a separator, so "C:*.TXT" splits into "C:" and "*.TXT"; without any
// separator the directory part stays empty. The pattern is a view into the caller's text, which
// must outlive it.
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
  // Resolve reports a missing last component through `exists` instead of raising, so that case and
  // a plain file are turned into an error here.
  if (!directory.exists || !directory.isDirectory) {
    throw RunError(ErrorNumber::kPathNotFound, place);
  }
  return directory.path;
}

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
    // The index gives one entry per upper-case name. With README and readme in one directory, the
    // entry it gives is kept and the other is reported.
    const size_t chosen = index.Find(UpperAscii(name));
    if (chosen != i) {
      directory.notListed.push_back(
          {std::string(name),
           " has the DOS name of " + std::string(host.name(chosen)) + " and is not listed"});
    } else if (host.kind(i) == Kind::kOther) {
      directory.notListed.push_back(
          {std::string(name), " is no file or directory and is not listed"});
    } else {
      // Positions in `host` are stored, not pointers, so they stay good when the result is moved.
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

bool IsReadOnlyMode(unsigned mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

bool IsReadOnlyFile(SystemCalls& calls, const std::string& path) {
  struct stat status;
  return calls.Stat(path, &status) == 0 && IsReadOnlyMode(status.st_mode);
}

bool IsReadOnlyFile(SystemCalls& calls, const HostName& host) {
  // Mode 0 means not known, so the file itself is asked.
  return host.mode != 0 ? IsReadOnlyMode(host.mode) : IsReadOnlyFile(calls, host.path);
}

}  // namespace talmero
