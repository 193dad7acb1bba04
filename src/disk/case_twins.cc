#include "disk/case_twins.h"

#include <cerrno>

#include "disk/read_only.h"
#include "errors/dos_error.h"

namespace talmero {

std::vector<std::string> TwinsToReplace(NameResolver& names, const HostName& host,
                                        const ErrorContext& context, NameResolver::Misses misses) {
  std::vector<std::string> twins;
  // The look-up that found no such name saw none that DOS sees as it either.
  if (!host.exists) return twins;
  for (const HostEntry& twin : names.CaseTwins(host, context, misses)) {
    if (!twin.isRegular) continue;  // a directory is never replaced by a file
    const std::string path = JoinHostPath(host.directory, twin.name);
    if (IsReadOnlyFile(names.calls(), path, context.place)) {
      throw RunError(ErrorNumber::kPathFileAccessError, context, "Has a read-only case twin");
    }
    twins.push_back(path);
  }
  return twins;
}

void RemoveTwins(NameResolver& names, const HostName& host, const std::vector<std::string>& twins,
                 Place place) {
  if (twins.empty()) return;
  names.NoteRemoved(host.directory);
  for (const std::string& twin : twins) {
    if (names.calls().Unlink(twin) != 0 && errno != ENOENT) {
      throw HostError(errno, place, "remove", twin);
    }
  }
}

}  // namespace talmero
