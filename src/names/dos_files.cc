/*
 * Cuts file specifications, lists what DOS sees of a host directory, and opens, tests and clears
 * away host files. A pattern search runs through one directory scan, an index over it that settles
 * which entry owns a DOS name, and a pattern test on the entries left visible. For a replacement,
 * TwinsToReplace first gathers the paths and refuses read-only ones; RemoveTwins then unlinks the
 * paths it is given, so the two are called in that order.
 */
#include "names/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "errors/dos_error.h"
#include "names/dos_name.h"
#include "system/run_ending.h"

namespace talmero {

FileSpec SplitFileSpec(std::string_view fileSpec) {
  // "C:\IN\*.SDA" is cut into "C:\IN\" and "*.SDA", "A:X" into "A:" and "X". Without a separator
  // or colon the directory part stays empty and the whole text is the pattern.
  const size_t cut = fileSpec.find_last_of("\\/:");
  FileSpec split;
  if (cut != std::string_view::npos) split.directoryPart = fileSpec.substr(0, cut + 1);
  split.pattern = fileSpec.substr(split.directoryPart.size());
  while (!split.pattern.empty() && split.pattern.back() == ' ') split.pattern.remove_suffix(1);
  return split;
}

std::string ResolveDirectory(NameResolver& names, std::string_view directoryPart, Place place) {
  const HostName directory = names.Resolve(directoryPart.empty() ? "." : directoryPart, place);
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
    // The entry itself is in the index, so this look-up cannot miss. Of "News.sda" and "news.sda"
    // it finds the first for both, as "N" sorts before "n", and the second is reported as hidden.
    const size_t chosen = index.Find(UpperAscii(name));
    if (chosen != i) {
      directory.notListed.push_back(
          {std::string(name),
           " has the DOS name of " + std::string(host.name(chosen)) + " and is not listed"});
    } else if (host.kind(i) == Kind::kOther) {
      // The kind is tested after the choice, so a FIFO that wins its DOS name still hides a
      // regular twin.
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

bool IsReadOnlyMode(unsigned mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

bool IsReadOnlyFile(SystemCalls& calls, const std::string& path) {
  struct stat status;
  // A file whose Stat fails counts as not read-only; the caller learns nothing of the error.
  return calls.Stat(path, &status) == 0 && IsReadOnlyMode(status.st_mode);
}

bool IsReadOnlyFile(SystemCalls& calls, const HostName& host) {
  // Mode 0 means that the look-up carried none, as with entries taken from a directory scan; the
  // host is asked then.
  return host.mode != 0 ? IsReadOnlyMode(host.mode) : IsReadOnlyFile(calls, host.path);
}

int OpenRegularFile(SystemCalls& calls, const std::string& path, int flags, mode_t mode,
                    struct stat& status, Place place, const std::function<void()>& beforeAgain) {
  const auto notRegular = [&] {
    return RunError(ErrorNumber::kPathFileAccessError, place).Because("Not a regular file");
  };
  const int descriptor = RetryInterrupted(
      [&] { return calls.Open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode); },
      beforeAgain);
  if (descriptor < 0) {
    // A FIFO without a reader refuses a write-only open (ENXIO), a device without its driver
    // fails: whatever the host said, the name is no file.
    const int error = errno;
    struct stat named;
    // The second Stat may overwrite errno, so the first error is kept and put back. A directory
    // keeps the host's own error too.
    if (error != ENOENT && error != EEXIST && calls.Stat(path, &named) == 0 &&
        !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
      throw notRegular();
    }
    errno = error;
    return -1;
  }
  // Both flags are needed for this shortcut: with O_CREAT alone the open may have found an
  // existing file of another kind.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    // Created by this open: a new, empty regular file, which needs no look.
    status = {};
    status.st_mode = S_IFREG | (mode & ~S_IFMT);
    return descriptor;
  }
  if (calls.Fstat(descriptor, &status) != 0) {
    // Close may set errno itself, so the error is saved first. The caller never receives this
    // descriptor, so it has to be closed before the throw.
    const int error = errno;
    calls.Close(descriptor);
    throw RunErrorFromErrno(error, place);
  }
  if (!S_ISREG(status.st_mode)) {
    calls.Close(descriptor);
    throw notRegular();
  }
  return descriptor;
}

std::vector<std::string> TwinsToReplace(NameResolver& names, const HostName& host, Place place,
                                        NameResolver::Misses misses) {
  std::vector<std::string> twins;
  for (const HostEntry& twin : names.CaseTwins(host, place, misses)) {
    if (!twin.isRegular) continue;  // a directory is never replaced by a file
    const std::string path = JoinHostPath(host.directory, twin.name);
    // The scan tells which twins are regular but leaves their mode at 0, so the write bit takes a
    // Stat on the path.
    if (IsReadOnlyFile(names.calls(), path)) {
      throw RunError(ErrorNumber::kPathFileAccessError, place).Because("Has a read-only case twin");
    }
    twins.push_back(path);
  }
  return twins;
}

void RemoveTwins(NameResolver& names, const HostName& host, const std::vector<std::string>& twins,
                 Place place) {
  if (twins.empty()) return;
  // The cached scan is dropped before the first unlink: if a later one throws, the cache does not
  // go on listing twins already gone. With no twins the scan is kept.
  names.NoteRemoved(host.directory);
  for (const std::string& twin : twins) {
    if (names.calls().Unlink(twin) != 0 && errno != ENOENT) {
      throw RunErrorFromErrno(errno, place).About("remove", twin);
    }
  }
}

}  // namespace talmero
