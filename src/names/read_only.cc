/*
 * Tests a host file's mode for the DOS read-only attribute and lets a removal go ahead only when
 * that test says no.
 */
#include "names/read_only.h"

#include <sys/stat.h>

namespace talmero {

bool IsReadOnlyMode(unsigned mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

bool IsReadOnlyFile(SystemCalls& calls, const std::string& path) {
  struct stat status;
  return calls.Stat(path, &status) == 0 && IsReadOnlyMode(status.st_mode);
}

bool IsReadOnlyFile(SystemCalls& calls, const HostName& host) {
  return host.mode != 0 ? IsReadOnlyMode(host.mode) : IsReadOnlyFile(calls, host.path);
}

Removal RemoveUnlessReadOnly(SystemCalls& calls, const std::string& path) {
  // Unlinking needs write permission on the directory, not on the file, so the host by itself
  // could remove a read-only file.
  if (IsReadOnlyFile(calls, path)) return Removal::kReadOnly;
  return calls.Unlink(path) == 0 ? Removal::kRemoved : Removal::kFailed;
}

}  // namespace talmero
