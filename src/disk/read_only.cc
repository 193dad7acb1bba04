#include "disk/read_only.h"

#include <sys/stat.h>

#include <cerrno>

#include "errors/dos_error.h"

namespace talmero {
namespace {

// Whether a failed look says that the name is gone, not that it could not be looked at.
bool Gone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool IsReadOnlyMode(unsigned mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

bool IsReadOnlyFile(SystemCalls& calls, const std::string& path, Place place) {
  struct stat status;
  if (calls.Stat(path, &status) == 0) return IsReadOnlyMode(status.st_mode);
  if (Gone(errno)) return false;
  throw RunErrorFromErrno(errno, place).About("look at", path);
}

bool IsReadOnlyFile(SystemCalls& calls, const HostName& host, Place place) {
  return host.mode != 0 ? IsReadOnlyMode(host.mode) : IsReadOnlyFile(calls, host.path, place);
}

Removal RemoveUnlessReadOnly(SystemCalls& calls, const std::string& path) {
  struct stat status;
  if (calls.Stat(path, &status) == 0) {
    if (IsReadOnlyMode(status.st_mode)) return Removal::kReadOnly;
  } else if (!Gone(errno)) {
    return Removal::kFailed;  // whether it is read-only cannot be told: it stays
  }
  return calls.Unlink(path) == 0 ? Removal::kRemoved : Removal::kFailed;
}

}  // namespace talmero
