/*
 * Turns a DOS name into a host path by walking its components from the root or the current
 * directory. Resolve splits the name and gives the components in turn to Lookup; what it finds
 * becomes the directory for the next one. Lookup answers from a cached scan where it can, then
 * asks the host for the exact name, and only then has Scan supply the directory's names. A cached
 * hit is returned without asking the host, so callers must report their own changes through
 * NoteCreated and NoteRemoved.
 */
#include "platform/host_names.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/dos_name.h"

namespace talmero {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

struct SplitName {
  std::string root;  // "/" or "."
  std::vector<std::string_view> components;
  bool endsWithSeparator = false;
};

SplitName Split(std::string_view name) {
  SplitName split;
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  split.root = ".";
  // The drive letter itself is dropped: "C:IN" and "D:\IN" both become IN under "/".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    split.root = "/";
    name.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name.front())) {
    split.root = "/";
  }
  split.endsWithSeparator = !name.empty() && IsSeparator(name.back());
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view component = TrimTrailingBlanks(name.substr(start, end - start));
    // Leading, doubled and trailing separators leave empty pieces, so "\IN\\A" gives just IN and
    // A.
    if (!component.empty()) split.components.push_back(component);
    start = end + 1;
  }
  return split;
}

// A failed stat gives a zero time instead of an error.
timespec ModifiedTime(SystemCalls& calls, const std::string& path) {
  struct stat status;
  if (calls.Stat(path, &status) != 0) return timespec{};
  return status.st_mtim;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Keeps one entry per lower-case name, the lowest in byte order: after readme and README it holds
// README, with `several` set. That flag makes Lookup ask the host for the exact name first.
template <typename FoldedMap>
void AddFirstInByteOrder(FoldedMap& byFoldedName, HostEntry entry) {
  auto [it, inserted] = byFoldedName.try_emplace(LowerAscii(entry.name));
  if (inserted) {
    it->second.first = std::move(entry);
    return;
  }
  it->second.several = true;
  if (entry.name < it->second.first.name) it->second.first = std::move(entry);
}

}  // namespace

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  if (!directory.empty() && directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

std::vector<HostEntry> ReadHostDirectory(SystemCalls& calls, const std::string& directory,
                                         Place place) {
  std::vector<HostEntry> entries;
  const int error = calls.ReadDirectory(directory, entries);
  if (error == ENOENT || error == ENOTDIR) throw RunError(ErrorNumber::kPathNotFound, place);
  if (error != 0) throw RunErrorFromErrno(error, place);
  return entries;
}

HostName HostNames::Resolve(std::string_view dosName, Place place) {
  if (dosName.find('\0') != std::string_view::npos) {
    throw RunError(ErrorNumber::kBadFileName, place);
  }
  SplitName split = Split(dosName);
  HostName result;
  result.directory = split.root;
  result.path = split.root;
  // A name without components, such as "\", skips the loop and stands for the starting directory,
  // with an empty leaf.
  result.exists = true;
  result.isDirectory = true;
  const size_t count = split.components.size();
  for (size_t i = 0; i < count; ++i) {
    std::string_view component = split.components[i];
    const bool last = i + 1 == count;
    std::optional<HostEntry> found = Lookup(result.path, component, place);
    // "OUT\" must be an existing directory, while a missing "OUT" at the end is returned with
    // `exists` false.
    if (!last || split.endsWithSeparator) {
      if (!found || !found->isDirectory) throw RunError(ErrorNumber::kPathNotFound, place);
    }
    result.directory = result.path;
    result.leaf = found ? found->name : std::string(component);
    result.path = JoinHostPath(result.directory, result.leaf);
    result.exists = found.has_value();
    result.isDirectory = found && found->isDirectory;
    result.isRegular = found && found->isRegular;
    result.mode = found ? found->mode : 0;
  }
  return result;
}

void HostNames::NoteCreated(const std::string& directory, const std::string& name,
                            bool isDirectory) {
  auto cached = cache_.find(directory);
  if (cached == cache_.end()) return;
  AddFirstInByteOrder(cached->second.byFoldedName, HostEntry{name, isDirectory, !isDirectory});
  // Taking the new time keeps the program's own change from forcing another scan.
  cached->second.modified = ModifiedTime(calls_, directory);
}

// The whole scan goes, because an entry does not record which other spellings share its lower-case
// name.
void HostNames::NoteRemoved(const std::string& directory) { cache_.erase(directory); }

std::optional<HostEntry> HostNames::Lookup(const std::string& directory, std::string_view component,
                                           Place place) {
  const std::string folded = LowerAscii(component);
  auto cached = cache_.find(directory);
  if (cached != cache_.end()) {
    auto it = cached->second.byFoldedName.find(folded);
    // The one name of its lower-case form is both the exact and the case-insensitive match.
    if (it != cached->second.byFoldedName.end() && !it->second.several) return it->second.first;
  }
  const std::string exact = JoinHostPath(directory, component);
  struct stat status;
  if (calls_.Stat(exact, &status) == 0) {
    return HostEntry{std::string(component), S_ISDIR(status.st_mode), S_ISREG(status.st_mode),
                     status.st_mode};
  }
  if (errno == ENAMETOOLONG || errno == ENOTDIR) return std::nullopt;
  if (errno != ENOENT) throw RunErrorFromErrno(errno, place);
  // These two have no other case to search for, so a scan could not help.
  if (component == "." || component == "..") return std::nullopt;
  const auto& entries = Scan(directory, place).byFoldedName;
  auto it = entries.find(folded);
  if (it == entries.end()) return std::nullopt;
  return it->second.first;
}

const HostNames::ScannedDirectory& HostNames::Scan(const std::string& directory, Place place) {
  // The time is taken before the directory is read: a change made during the reading then leaves
  // an older time here, and a later miss scans again.
  const timespec modified = ModifiedTime(calls_, directory);
  auto cached = cache_.find(directory);
  if (cached != cache_.end() && SameTime(cached->second.modified, modified)) {
    return cached->second;
  }
  ScannedDirectory scanned;
  scanned.modified = modified;
  for (HostEntry& entry : ReadHostDirectory(calls_, directory, place)) {
    AddFirstInByteOrder(scanned.byFoldedName, std::move(entry));
  }
  return cache_.insert_or_assign(directory, std::move(scanned)).first->second;
}

}  // namespace talmero
