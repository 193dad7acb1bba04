#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_resolver.h"

namespace talmero {

// A DOS file name or pattern cut into its directory part (with its separator, or a drive
// alone) and its last component, the name or pattern, without trailing blanks.
struct FileSpec {
  std::string_view directoryPart;
  std::string_view pattern;
};
FileSpec SplitFileSpec(std::string_view fileSpec);

// The host directory that a directory part names ("." when it is empty). Raises PathNotFound
// when it is missing or is not a directory.
std::string ResolveDirectory(NameResolver& names, std::string_view directoryPart, Place place);

// What DOS sees of a host directory: the regular files and directories whose names are DOS
// names, one for each DOS name, in the order the host lists them. Of names that DOS sees as
// one (case twins) it sees the one that a look-up of the name in capitals finds: the name in
// capitals itself, else the first in byte order. `notListed` holds each host name that it
// cannot see, with the reason as the interpreter says it (" has no DOS name ...").
struct NotListed {
  std::string name;
  std::string reason;
};
struct DosDirectory {
  DirectoryEntries host;
  std::vector<std::uint32_t> visible;  // the entries of `host` that DOS sees
  std::vector<NotListed> notListed;
};
DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory, Place place);

// The regular files that DOS sees in a host directory whose names match the pattern.
std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, Place place);

// A regular file without its owner's write bit: read-only, for root as well.
bool IsReadOnlyMode(unsigned mode);
bool IsReadOnlyFile(SystemCalls& calls, const std::string& path);

// The same for a name that a look-up found, using the mode it saw when it has one.
bool IsReadOnlyFile(SystemCalls& calls, const HostName& host);

// Opens a host file as a disk file, never blocking (O_NONBLOCK, O_NOCTTY and O_CLOEXEC join
// `flags`), and refuses what turns out to be no regular file (a FIFO, a socket, a device),
// also when that is why the open failed: PathFileAccessError "is not a regular file", never
// read or written. `status` gets the open file's (for a file that an exclusive create made,
// without asking the host: a new, empty regular file). An interrupted open is made again, after
// `beforeAgain`; an ending signal raises RunEnding. Returns -1 with errno set when the open
// failed for another reason; the caller owns the descriptor.
int OpenRegularFile(
    SystemCalls& calls, const std::string& path, int flags, mode_t mode, struct stat& status,
    Place place, const std::function<void()>& beforeAgain = [] {});

// The regular files beside `host` that DOS sees under its name (its case twins), which a
// write that replaces the name, or its deletion, removes too. Raises PathFileAccessError
// ("has a read-only case twin") when one of them is read-only, before anything is removed.
std::vector<std::string> TwinsToReplace(NameResolver& names, const HostName& host, Place place,
                                        NameResolver::Misses misses);
// Removes them; one that is gone already is no failure, any other failure is raised.
void RemoveTwins(NameResolver& names, const HostName& host, const std::vector<std::string>& twins,
                 Place place);

}  // namespace talmero
