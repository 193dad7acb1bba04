#include "names/files_to_delete.h"

#include "names/dos_directory.h"
#include "names/dos_name.h"
#include "names/dos_path.h"

namespace talmero {

FilesToDelete FindFilesToDelete(NameResolver& names, std::string_view dosPath,
                                const ErrorContext& context, PlainName plainName) {
  const DosPath split = SplitDosPath(dosPath);
  FilesToDelete found;
  if (HasWildcards(split.pattern)) {
    found.directory = ResolveDirectory(names, split.directoryPart, context);
    found.names = MatchingFiles(names.calls(), found.directory, split.pattern, context);
    return found;
  }
  HostName host = names.Resolve(dosPath, context);
  RaiseIfMissInUnreadableDirectory(host, context.place);
  if (host.isRegular && (plainName == PlainName::kAnyHostName || IsDosName(host.leaf))) {
    found.directory = host.directory;
    found.names.push_back(host.leaf);
    found.named = std::move(host);
  }
  return found;
}

}  // namespace talmero
