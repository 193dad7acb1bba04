#include "names/dos_path.h"

#include "errors/dos_error.h"

namespace talmero {

DosPath SplitDosPath(std::string_view dosPath) {
  const size_t cut = dosPath.find_last_of("\\/:");
  DosPath split;
  if (cut != std::string_view::npos) split.directoryPart = dosPath.substr(0, cut + 1);
  split.pattern = dosPath.substr(split.directoryPart.size());
  while (!split.pattern.empty() && split.pattern.back() == ' ') split.pattern.remove_suffix(1);
  return split;
}

std::string ResolveDirectory(NameResolver& names, std::string_view directoryPart,
                             const ErrorContext& context) {
  const HostName directory = names.Resolve(directoryPart.empty() ? "." : directoryPart, context);
  RaiseIfMissInUnreadableDirectory(directory, context.place);
  if (!directory.exists || !directory.isDirectory) {
    throw RunError(ErrorNumber::kPathNotFound, context);
  }
  return directory.path;
}

}  // namespace talmero
