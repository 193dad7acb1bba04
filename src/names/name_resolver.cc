#include "names/name_resolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors/dos_error.h"
#include "names/dos_name.h"

namespace talmero {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The components view the text given to Split, which must outlive them.
struct SplitName {
  std::string_view root;  // "/" or "."
  std::vector<std::string_view> components;
  bool endsWithSeparator = false;
};

SplitName Split(std::string_view name) {
  SplitName split;
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  split.root = ".";
  // The drive letter is dropped and stands for the host's root, with or without a separator behind
  // it: "C:IN\X" and "C:\IN\X" both give "/" with "IN" and "X".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    split.root = "/";
    name.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name.front())) {
    split.root = "/";
  }
  split.endsWithSeparator = !name.empty() && IsSeparator(name.back());
  size_t start = 0;
  // Doubled separators and components of blanks alone yield nothing: "IN\\A" gives "IN" and "A".
  // The last component ends at the name's size, which sets start one past it and ends the loop.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view component = TrimTrailingBlanks(name.substr(start, end - start));
    if (!component.empty()) split.components.push_back(component);
    start = end + 1;
  }
  return split;
}

// Nothing when the directory cannot be looked at: never a time of zero, which a second failed
// look would take for no change.
std::optional<timespec> ModifiedTime(SystemCalls& calls, const std::string& path) {
  struct stat status;
  if (calls.Stat(path, &status) != 0) return std::nullopt;
  return status.st_mtim;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A name with a directory part, cut before its last component where that is a name of its own
// (not "." or ".."): the directory part with its separator, and the leaf without trailing
// blanks. Raises BadFileName for a name that holds a NUL byte.
struct LeafCut {
  std::string_view directoryPart;
  std::string_view leaf;
};
std::optional<LeafCut> CutBeforeLeaf(std::string_view dosName, const ErrorContext& context) {
  if (std::memchr(dosName.data(), '\0', dosName.size()) != nullptr) {
    throw RunError(ErrorNumber::kBadFileName, context);
  }
  // The last separator of either kind, found by the host's search for each (memrchr): 60
  // instructions a cut fewer than a loop over the leaf's bytes.
  const auto last = [&](char separator) {
    const void* found = memrchr(dosName.data(), separator, dosName.size());
    return found == nullptr ? -1 : static_cast<const char*>(found) - dosName.data();
  };
  const std::ptrdiff_t separator = std::max(last('\\'), last('/'));
  if (separator < 0) return std::nullopt;
  const size_t cut = static_cast<size_t>(separator);
  const std::string_view leaf = TrimTrailingBlanks(dosName.substr(cut + 1));
  if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
  return LeafCut{dosName.substr(0, cut + 1), leaf};
}

// A name without a directory part, drive or leading blank ("ACT.LOG"): a leaf in the current
// directory, without trailing blanks. Nothing for any other name.
std::optional<std::string_view> PlainLeaf(std::string_view dosName) {
  if (dosName.empty() || dosName.front() == ' ') return std::nullopt;
  if (dosName.size() >= 2 && dosName[1] == ':') return std::nullopt;
  if (std::any_of(dosName.begin(), dosName.end(), IsSeparator)) return std::nullopt;
  const std::string_view leaf = TrimTrailingBlanks(dosName);
  if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
  return leaf;
}

// Raises the failure of a directory scan: PathNotFound for a directory that is missing or no
// directory, the host's error for any other.
[[noreturn]] void ThrowScanFailure(int error, const ErrorContext& context,
                                   const std::string& directory) {
  if (error == ENOENT || error == ENOTDIR) {
    throw RunError(ErrorNumber::kPathNotFound, context, error);
  }
  throw HostError(error, context.place, "read directory", directory);
}

}  // namespace

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path;
  JoinHostPathInto(path, directory, name);
  return path;
}

void JoinHostPathInto(std::string& path, const std::string& directory, std::string_view name) {
  if (directory.size() == 1 && directory[0] == '.') {
    path.assign(name);
    return;
  }
  // Sized once, then copied into: where the path before was as long (the next file's, mostly),
  // nothing is filled in first. 20 instructions a join fewer than appending each part.
  const size_t separator = directory.empty() || directory.back() != '/' ? 1 : 0;
  path.resize(directory.size() + separator + name.size());
  char* const at = path.data();
  std::memcpy(at, directory.data(), directory.size());
  if (separator == 1) at[directory.size()] = '/';
  std::memcpy(at + directory.size() + separator, name.data(), name.size());
}

// Joins the components as spelt, without asking the host: "C:\IN\A.SDA" gives "/IN/A.SDA". A name
// without components, such as "\", gives an empty path.
std::string HostPathAsAsked(std::string_view dosName) {
  const SplitName split = Split(dosName);
  std::string path;
  for (std::string_view component : split.components) {
    path = JoinHostPath(path.empty() ? std::string(split.root) : path, component);
  }
  return path;
}

RunError UnreadableDirectory(const std::string& directory, Place place) {
  return HostError(EACCES, place, "read directory", directory);
}

void RaiseIfMissInUnreadableDirectory(const HostName& host, Place place) {
  if (host.missInUnreadableDirectory) throw UnreadableDirectory(host.directory, place);
}

DirectoryEntries ReadHostDirectory(SystemCalls& calls, const std::string& directory,
                                   const ErrorContext& context) {
  DirectoryEntries entries;
  const int error = ScanDirectory(calls, directory, entries);
  if (error != 0) ThrowScanFailure(error, context, directory);
  return entries;
}

HostName NameResolver::Resolve(std::string_view dosName, const ErrorContext& context,
                               Misses misses) {
  HostName host;
  ResolveInto(host, dosName, context, misses);
  return host;
}

void NameResolver::ResolveInto(HostName& host, std::string_view dosName,
                               const ErrorContext& context, Misses misses) {
  if (const std::optional<LeafCut> cut = CutBeforeLeaf(dosName, context)) {
    ResolveLeaf(host, *ResolveDirectoryPart(cut->directoryPart, context), cut->leaf, context,
                misses);
  } else if (const std::optional<std::string_view> leaf = PlainLeaf(dosName)) {
    ResolveLeaf(host, currentDirectory_, *leaf, context, misses);
  } else {
    ResolveWhole(host, dosName, context, misses, nullptr);
  }
}

NameResolver::FoundEntry NameResolver::EntryAt(const DirectoryEntries& entries,
                                               const std::string& directory, size_t i,
                                               Place place) {
  using Kind = DirectoryEntries::Kind;
  const Kind kind = entries.kind(i);
  if (const int error = entries.lookError(i); error != 0 && !CannotBeLookedAt(error)) {
    throw HostError(error, place, "look at", JoinHostPath(directory, entries.name(i)));
  }
  return FoundEntry{entries.name(i), kind == Kind::kDirectory, kind == Kind::kRegular, 0,
                    kind == Kind::kNowhere};
}

void NameResolver::TakeFound(HostName& host, std::string_view component, const Looked& looked) {
  const std::optional<FoundEntry>& found = looked.entry;
  host.missInUnreadableDirectory = !found && !looked.listed;
  host.leaf.assign(found ? found->name : component);
  JoinHostPathInto(host.path, host.directory, host.leaf);
  host.exists = found.has_value();
  host.isDirectory = found && found->isDirectory;
  host.isRegular = found && found->isRegular;
  host.mode = found ? found->mode : 0;
  host.leadsNowhere = found && found->leadsNowhere;
}

std::optional<ExactSpelling> NameResolver::ExactName(std::string_view dosName,
                                                     const ErrorContext& context) {
  const std::optional<LeafCut> cut = CutBeforeLeaf(dosName, context);
  if (!cut) return std::nullopt;
  std::shared_ptr<const std::string> directory = ResolveDirectoryPart(cut->directoryPart, context);
  if (!exactMissed_.empty() && exactMissed_.count(*directory) != 0) return std::nullopt;
  return ExactSpelling{std::move(directory), cut->leaf};
}

const std::shared_ptr<const std::string>& NameResolver::ResolveDirectoryPart(
    std::string_view dosPart, const ErrorContext& context) {
  if (!resolvedStale_) {
    for (const ResolvedDirectory& resolved : resolvedDirectories_) {
      if (resolved.dosPart == dosPart) return resolved.hostPath;
    }
  }
  return ResolveNewDirectoryPart(dosPart, context);
}

const std::shared_ptr<const std::string>& NameResolver::ResolveNewDirectoryPart(
    std::string_view dosPart, const ErrorContext& context) {
  if (resolvedStale_) {
    resolvedDirectories_.clear();
    resolvedStale_ = false;
  }
  std::vector<std::string> searched;
  HostName directory;
  ResolveWhole(directory, dosPart, context, Misses::kCheck, &searched);
  if (resolvedDirectories_.size() == 4) resolvedDirectories_.erase(resolvedDirectories_.begin());
  ClearCreatesLeaveResolved();
  resolvedDirectories_.push_back(ResolvedDirectory{
      std::string(dosPart), std::make_shared<const std::string>(std::move(directory.path)),
      std::move(searched)});
  return resolvedDirectories_.back().hostPath;
}

void NameResolver::ResolveLeaf(HostName& host, const std::string& directory, std::string_view leaf,
                               const ErrorContext& context, Misses misses) {
  const Looked looked = Lookup(directory, leaf, context, misses);
  host.directory.assign(directory);
  TakeFound(host, leaf, looked);
}

void NameResolver::ResolveWhole(HostName& host, std::string_view dosName,
                                const ErrorContext& context, Misses misses,
                                std::vector<std::string>* searched) {
  SplitName split = Split(dosName);
  host.directory.assign(split.root);
  host.path.assign(split.root);
  host.leaf.clear();
  host.exists = true;
  host.isDirectory = true;
  host.isRegular = false;
  host.mode = 0;
  host.leadsNowhere = false;
  host.missInUnreadableDirectory = false;
  const size_t count = split.components.size();
  for (size_t i = 0; i < count; ++i) {
    std::string_view component = split.components[i];
    const bool last = i + 1 == count;
    if (searched != nullptr) searched->push_back(host.path);
    const Looked looked = Lookup(host.path, component, context, last ? misses : Misses::kCheck);
    const std::optional<FoundEntry>& found = looked.entry;
    if (!last || split.endsWithSeparator) {
      if (!found && !looked.listed) throw UnreadableDirectory(host.path, context.place);
      if (!found || !found->isDirectory) {
        throw RunError(ErrorNumber::kPathNotFound, context, found ? ENOTDIR : ENOENT);
      }
    }
    // The directory looked in holds the next component.
    host.directory.swap(host.path);
    TakeFound(host, component, looked);
  }
}

void NameResolver::ClearCreatesLeaveResolved() {
  for (const std::unique_ptr<ScannedDirectory>& scanned : cache_) {
    scanned->createsLeaveResolved = false;
  }
}

void NameResolver::NoteMadeWhereResolved(const std::string& directory, ScannedDirectory* scanned) {
  // A name made where a directory part was looked up may be found for it from now on.
  const bool searched = std::any_of(
      resolvedDirectories_.begin(), resolvedDirectories_.end(), [&](const auto& resolved) {
        return std::find(resolved.searched.begin(), resolved.searched.end(), directory) !=
               resolved.searched.end();
      });
  if (searched) {
    resolvedStale_ = true;
  } else if (scanned != nullptr) {
    scanned->createsLeaveResolved = true;  // the next file made here needs no look
  }
}

void NameResolver::NoteCreated(const std::string& directory, const std::string& name) {
  ScannedDirectory* const scanned = Cached(directory);
  if (scanned == nullptr || !scanned->createsLeaveResolved) {
    NoteMadeWhereResolved(directory, scanned);
  }
  if (scanned == nullptr) return;
  scanned->entries.Add(name, DirectoryEntries::Kind::kRegular);
  scanned->index.Add(scanned->entries.size() - 1);
  scanned->modifiedKnown = false;
}

void NameResolver::NoteRemoved(const std::string& directory) { ForgetDirectory(directory); }

void NameResolver::NoteReplaced(const std::string& directory, const std::string& name) {
  ScannedDirectory* const scanned = Cached(directory);
  if (scanned == nullptr) return;
  const size_t found = scanned->index.Find(name);
  // Find may return a case twin: with just "news.sda" in the scan, "NEWS.SDA" finds that one. The
  // scan does not know the name then and is dropped.
  if (found == NameIndex::kNone || scanned->entries.name(found) != name) {
    ForgetDirectory(directory);
    return;
  }
  // The name may have stood in the scan with another kind until now.
  scanned->entries.SetKind(found, DirectoryEntries::Kind::kRegular);
  scanned->modifiedKnown = false;
}

std::optional<NameResolver::FoundEntry> NameResolver::LookupExactly(const std::string& directory,
                                                                    std::string_view component,
                                                                    Place place) {
  struct stat status;
  if (calls_.Stat(JoinHostPath(directory, component), &status) == 0) {
    return FoundEntry{component, S_ISDIR(status.st_mode), S_ISREG(status.st_mode), status.st_mode};
  }
  if (errno == ENOENT || errno == ENAMETOOLONG || errno == ENOTDIR) return std::nullopt;
  throw HostError(errno, place, "look at", JoinHostPath(directory, component));
}

NameResolver::Looked NameResolver::Lookup(const std::string& directory, std::string_view component,
                                          const ErrorContext& context, Misses misses) {
  if (component == "." || component == "..")
    return {LookupExactly(directory, component, context.place)};
  const ScannedDirectory* scanned = Scan(directory, context);
  if (scanned == nullptr) return {LookupExactly(directory, component, context.place), false};
  size_t found = scanned->index.Find(component);
  if (found == NameIndex::kNone && misses == Misses::kCheck) {
    // A missing name: has another program changed the directory since it was scanned?
    if (MayHaveChanged(directory, *scanned)) {
      ForgetDirectory(directory);
      scanned = Scan(directory, context);
      if (scanned == nullptr) return {LookupExactly(directory, component, context.place), false};
      found = scanned->index.Find(component);
    }
  }
  if (found == NameIndex::kNone) return {};
  return {EntryAt(scanned->entries, directory, found, context.place)};
}

bool NameResolver::MayHaveChanged(const std::string& directory, const ScannedDirectory& scanned) {
  // Without a time to compare, the directory counts as changed: that costs a scan, while the
  // opposite could report a present file as missing.
  if (!scanned.modifiedKnown) return true;
  const std::optional<timespec> modified = ModifiedTime(calls_, directory);
  return !modified || !SameTime(*modified, scanned.modified);
}

std::vector<HostEntry> NameResolver::CaseTwins(const HostName& host, const ErrorContext& context,
                                               Misses misses) {
  const ScannedDirectory* scanned = Scan(host.directory, context);
  if (scanned != nullptr && misses == Misses::kCheck && MayHaveChanged(host.directory, *scanned)) {
    ForgetDirectory(host.directory);
    scanned = Scan(host.directory, context);
  }
  if (scanned == nullptr) return {};
  std::vector<HostEntry> twins;
  for (size_t entry : scanned->index.FindAll(host.leaf)) {
    const std::string_view name = scanned->entries.name(entry);
    if (name == host.leaf) continue;
    const FoundEntry twin = EntryAt(scanned->entries, host.directory, entry, context.place);
    twins.push_back(HostEntry{std::string(twin.name), twin.isDirectory, twin.isRegular, twin.mode});
    twins.back().leadsNowhere = twin.leadsNowhere;
  }
  return twins;
}

const NameResolver::ScannedDirectory* NameResolver::Scan(const std::string& directory,
                                                         const ErrorContext& context) {
  if (const ScannedDirectory* cached = Cached(directory)) return cached;
  return ScanNow(directory, context);
}

const NameResolver::ScannedDirectory* NameResolver::ScanNow(const std::string& directory,
                                                            const ErrorContext& context) {
  const std::optional<timespec> modified = ModifiedTime(calls_, directory);
  DirectoryEntries entries;
  const int error = ScanDirectory(calls_, directory, entries);
  if (error == EACCES) return nullptr;  // searchable, not readable: exact names only
  if (error != 0) ThrowScanFailure(error, context, directory);
  cache_.push_back(std::make_unique<ScannedDirectory>(directory, std::move(entries),
                                                      modified.value_or(timespec{})));
  cache_.back()->modifiedKnown = modified.has_value();
  return cache_.back().get();
}

// Paths are compared as text, so two spellings of one directory have separate scans.
NameResolver::ScannedDirectory* NameResolver::Cached(const std::string& directory) const {
  for (const std::unique_ptr<ScannedDirectory>& scanned : cache_) {
    if (scanned->path == directory) return scanned.get();
  }
  return nullptr;
}

}  // namespace talmero
