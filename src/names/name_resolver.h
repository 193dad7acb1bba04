#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "errors/run_error.h"
#include "names/name_index.h"
#include "system/system_calls.h"

namespace talmero {

// What a DOS name stands for on the host.
struct HostName {
  std::string path;       // the host path to hand to the OS
  std::string directory;  // the host path of the directory that holds it ("." or "/" at least)
  std::string leaf;       // the last component as found, or as given when nothing matched
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;     // exists, and is neither a directory nor a FIFO, socket or device
  unsigned mode = 0;          // the file's mode when the look-up found it, 0 when not known
  bool leadsNowhere = false;  // exists as a symbolic link that leads nowhere
  // Not found, in a directory that may be searched but not read: only the exact name was
  // tried, so the name may be there in another case. A file may be created under the name as
  // given; whoever looks for the name raises UnreadableDirectory.
  bool missInUnreadableDirectory = false;
};

// What finding a name in a directory that may be searched but not read comes to, where the
// exact name is missing: access denied, "cannot read directory <path>: Permission denied".
RunError UnreadableDirectory(const std::string& directory, Place place);
// Raises UnreadableDirectory for a name that the look-up could not find for that reason.
void RaiseIfMissInUnreadableDirectory(const HostName& host, Place place);

// Joins a host directory and a name; "." stays out of relative paths.
std::string JoinHostPath(const std::string& directory, std::string_view name);
// The same, written into `path` (whose buffer serves again).
void JoinHostPathInto(std::string& path, const std::string& directory, std::string_view name);

// Where a name's exact spelling would lie: the host directory that holds it, and its last
// component as given (a part of the name asked for, which must outlive it).
struct ExactSpelling {
  std::shared_ptr<const std::string> directory;
  std::string_view leaf;
};

// The host path that a DOS name reads as before any look-up ("C:\OUT \NEWS.TXT" is
// "/OUT/NEWS.TXT"), for a failure report where the look-up itself failed.
std::string HostPathAsAsked(std::string_view dosName);

// The entries of a host directory in the order the host lists them, without "." and "..", as
// ScanDirectory finds them. Raises PathNotFound when it is missing or no directory, about what
// `context` names, other failures by their errno.
DirectoryEntries ReadHostDirectory(SystemCalls& calls, const std::string& directory,
                                   const ErrorContext& context);

// Turns DOS names into host paths: "\" and "/" both separate, a drive prefix names the root,
// blanks before the name and at the end of each component are dropped, and each component is
// matched exactly first, then without regard to case (the first match in byte order).
// A directory is scanned once, the first time a name in it is looked up; from then on it
// answers look-ups in it without a system call, and it is scanned again when a name is
// missing and its modification time shows that another program changed it. Callers tell it
// what they create and delete themselves. A failure that names no path of its own (a missing
// directory on the way, a bad name) names what the caller's ErrorContext names: the
// operation and the name as the caller asked for it.
class NameResolver {
 public:
  explicit NameResolver(SystemCalls& calls = RealSystemCalls()) : calls_(calls) {}

  // The system calls that every look-up, and every user of these names, goes through.
  SystemCalls& calls() const { return calls_; }

  // Whether a name that the scan of its directory does not hold is checked against another
  // program's changes since (a stat of the directory). A caller that creates the name
  // exclusively (O_EXCL) learns of an exact name made meanwhile from the create itself.
  enum class Misses { kCheck, kTrustScan };

  // Raises PathNotFound when a directory on the way is missing or is not a directory,
  // UnreadableDirectory when one is missing under its exact name in a directory that may be
  // searched but not read, and BadFileName for a name that holds a NUL byte; a name whose look
  // failed (an I/O error, ...: not one that cannot be looked at by its nature, see
  // CannotBeLookedAt) by its errno, about "look at" its path. A missing last component is no
  // error: the result then has exists == false and the name as given.
  HostName Resolve(std::string_view dosName, const ErrorContext& context,
                   Misses misses = Misses::kCheck);
  // The same, into `host`, whose strings' buffers serve again: a look-up made for every file
  // allocates nothing.
  void ResolveInto(HostName& host, std::string_view dosName, const ErrorContext& context,
                   Misses misses);

  // For a name about to be opened for reading, where an open under the exact name finds the
  // file without a look-up: the name as given in its directory (found as Resolve finds it),
  // while no exact name in that directory has been missing; nothing once one has
  // (NoteExactMiss), or for a name that Resolve must look at whole. Raises as Resolve.
  std::optional<ExactSpelling> ExactName(std::string_view dosName, const ErrorContext& context);
  // The exact name was not there: from now on the directory's scan answers for it.
  void NoteExactMiss(const std::string& directory) { exactMissed_.insert(directory); }

  // The other names in the directory of `host` that DOS sees as its leaf (its case twins),
  // as the directory's scan holds them; with Misses::kCheck the scan is made again first when
  // another program has changed the directory since. None where the directory cannot be read.
  // Raises a failed look at one of them as Resolve does.
  std::vector<HostEntry> CaseTwins(const HostName& host, const ErrorContext& context,
                                   Misses misses);

  // Keeps the cache true after the caller created a file or removed a name.
  void NoteCreated(const std::string& directory, const std::string& name);
  void NoteRemoved(const std::string& directory);
  // The caller removed `name` and created a regular file under it in its place.
  void NoteReplaced(const std::string& directory, const std::string& name);

  // Drops every cached directory.
  void ForgetAll() {
    cache_.clear();
    resolvedStale_ = true;
  }

 private:
  // A directory as its scan found it, with what the program has created in it since.
  struct ScannedDirectory {
    ScannedDirectory(std::string where, DirectoryEntries scanned, timespec when)
        : path(std::move(where)), entries(std::move(scanned)), index(entries), modified(when) {}
    std::string path;  // the host path it was scanned under
    DirectoryEntries entries;
    NameIndex index;
    timespec modified;
    // False once the program has created names here: the directory's time has moved on by
    // them, and a miss can no longer tell another program's change from them.
    bool modifiedKnown = true;
    // True once a name was made here while no resolved directory part had been looked up
    // here: until those change, a name made here changes none of them, and needs no look at
    // them (31 instructions a created file fewer than finding that again by the directory's name).
    bool createsLeaveResolved = false;
  };

  // A directory part ("IN\", "C:\OPUS\IN\") as Resolve finds it, with the directories it was
  // looked up in; kept until one of those changes, so that a configured directory is resolved
  // once and not again for every file in it.
  struct ResolvedDirectory {
    std::string dosPart;
    std::shared_ptr<const std::string> hostPath;
    std::vector<std::string> searched;
  };
  // The host path, to be shared by a caller that keeps it: a copy stays valid however the
  // resolved directory parts change after, the reference until the next call.
  const std::shared_ptr<const std::string>& ResolveDirectoryPart(std::string_view dosPart,
                                                                 const ErrorContext& context);
  // The same for a part not resolved yet (or since the resolved parts went stale), kept. Apart,
  // so that a part resolved before is found without this one's frame: 4 instructions a call.
  const std::shared_ptr<const std::string>& ResolveNewDirectoryPart(std::string_view dosPart,
                                                                    const ErrorContext& context);
  void ResolveWhole(HostName& host, std::string_view dosName, const ErrorContext& context,
                    Misses misses, std::vector<std::string>* searched);
  void ResolveLeaf(HostName& host, const std::string& directory, std::string_view leaf,
                   const ErrorContext& context, Misses misses);
  // The resolved directory parts changed: a name made anywhere may change the new ones.
  void ClearCreatesLeaveResolved();
  // Before a name made in `directory` (whose scan is `scanned`, when cached) joins the cache:
  // where a resolved directory part was looked up there, it must be resolved again.
  void NoteMadeWhereResolved(const std::string& directory, ScannedDirectory* scanned);
  void ForgetDirectory(const std::string& directory) {
    std::erase_if(cache_, [&](const auto& scanned) { return scanned->path == directory; });
    resolvedStale_ = true;
  }

  ScannedDirectory* Cached(const std::string& directory) const;
  // An entry as a look-up found it, its name as the host spells it: a part of the directory's
  // scan (valid until its entries change) or of the name asked for.
  struct FoundEntry {
    std::string_view name;
    bool isDirectory = false;
    bool isRegular = false;
    unsigned mode = 0;
    bool leadsNowhere = false;
  };
  // What a look-up found; `listed` is false when the directory could not be read, so that only
  // the exact name was tried.
  struct Looked {
    std::optional<FoundEntry> entry;
    bool listed = true;
  };
  // What the scan holds of entry i; a failed look at it is raised.
  static FoundEntry EntryAt(const DirectoryEntries& entries, const std::string& directory, size_t i,
                            Place place);
  // Makes `host` what the look-up in host.directory made of `component`: the entry it found, or
  // the name as given.
  static void TakeFound(HostName& host, std::string_view component, const Looked& looked);
  Looked Lookup(const std::string& directory, std::string_view component,
                const ErrorContext& context, Misses misses);
  // The directory's scan, made now if it is not cached; nothing when the directory may be
  // searched but not read.
  const ScannedDirectory* Scan(const std::string& directory, const ErrorContext& context);
  // The same for a directory that is not cached: scanned now, and cached. Apart, so that a
  // cached directory is found without this one's frame: 23 instructions a look-up.
  const ScannedDirectory* ScanNow(const std::string& directory, const ErrorContext& context);
  // Whether another program may have changed the directory since its scan.
  bool MayHaveChanged(const std::string& directory, const ScannedDirectory& scanned);
  std::optional<FoundEntry> LookupExactly(const std::string& directory, std::string_view component,
                                          Place place);

  SystemCalls& calls_;
  // The directories scanned: the few that a run looks names up in, searched one by one.
  std::vector<std::unique_ptr<ScannedDirectory>> cache_;
  std::vector<ResolvedDirectory> resolvedDirectories_;  // a few, the newest last
  bool resolvedStale_ = false;  // a directory looked in has changed since they were resolved
  const std::string currentDirectory_ = ".";
  std::unordered_set<std::string> exactMissed_;
};

}  // namespace talmero
