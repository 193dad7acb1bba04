#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_resolver.h"

namespace talmero {

// A host name that DOS does not see, with the reason as the interpreter says it on its screen
// (" has no DOS name and is not listed", ...) and, shorter, as it tells its run ("no DOS name",
// "case twin of in/NEWS.SDA", "cannot be looked at (Too many levels of symbolic links)").
struct NotListed {
  std::string name;
  std::string reason;
  std::string why;
};

// What DOS sees of a host directory: the regular files and directories whose names are DOS
// names, one for each DOS name. Of names that DOS sees as one (case twins) it sees the one
// that a look-up of the name in capitals finds: the name in capitals itself, else the first
// in byte order. `notListed` holds each host name that it cannot see; `failedLooks` the entries
// under a DOS name that DOS would see but whose look failed (an I/O error, ...): a reader to
// which such an entry matters fails (LookFailure).
struct DosDirectory {
  DirectoryEntries host;
  std::vector<bool> visible;  // visible[i]: DOS sees entry i of `host` (a bit each)
  size_t visibleCount = 0;
  std::vector<NotListed> notListed;
  std::vector<size_t> failedLooks;
};

// Reads the directory once. Raises PathNotFound when it is missing or no directory, about what
// `context` names, other failures by their errno; a failed look at an entry is no failure here.
DosDirectory ReadDosDirectory(SystemCalls& calls, const std::string& hostDirectory,
                              const ErrorContext& context);

// The failure to raise for an entry of `failedLooks`: its errno, about "look at" its host path.
RunError LookFailure(const DosDirectory& directory, const std::string& hostDirectory, size_t entry,
                     Place place);

// The host names of the regular files that DOS sees in a host directory and that match the
// pattern, in the order the host lists them. Raises as ReadDosDirectory does, and LookFailure
// for an entry that matches and could not be looked at.
std::vector<std::string> MatchingFiles(SystemCalls& calls, const std::string& hostDirectory,
                                       std::string_view pattern, const ErrorContext& context);

}  // namespace talmero
