/*
 * Cuts a file specification before its last component and looks up the directory part as an
 * existing host directory.
 */
#include "names/file_spec.h"

#include "errors/dos_error.h"

namespace talmero {

FileSpec SplitFileSpec(std::string_view fileSpec) {
  const size_t cut = fileSpec.find_last_of("\\/:");
  FileSpec split;
  // The separator stays with the directory: "IN\A.SDA" gives "IN\" and "A.SDA".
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

}  // namespace talmero
