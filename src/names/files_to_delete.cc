/*
 * Finds the regular files that a deletion names: a pattern goes through a directory scan, a plain
 * name through a single look-up.
 */
#include "names/files_to_delete.h"

#include "names/dos_directory.h"
#include "names/dos_name.h"
#include "names/dos_path.h"

namespace talmero {

FilesToDelete FindFilesToDelete(NameResolver& names, std::string_view dosPath, Place place,
                                PlainName plainName) {
  const DosPath split = SplitDosPath(dosPath);
  FilesToDelete found;
  if (HasWildcards(split.pattern)) {
    found.directory = ResolveDirectory(names, split.directoryPart, place);
    found.names = MatchingFiles(names.calls(), found.directory, split.pattern, place);
    return found;
  }
  HostName host = names.Resolve(dosPath, place);
  RaiseIfUnsureMiss(host, place);
  // A directory or a missing name leaves the result empty, without an error.
  if (host.isRegular && (plainName == PlainName::kAnyHostName || IsDosName(host.leaf))) {
    found.directory = host.directory;
    found.names.push_back(host.leaf);
    // Moved last, since the lines above still read its directory and leaf.
    found.named = std::move(host);
  }
  return found;
}

}  // namespace talmero
