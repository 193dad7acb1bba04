#pragma once

#include <string_view>

#include "errors/run_error.h"

namespace talmero {

// How the host reports a failure in DOS terms: an error code of the file services, or a
// hardware fault of the critical-error interrupt.
enum class DosFailureKind { kErrorCode, kCriticalError, kDiskFull };

struct DosFailure {
  DosFailureKind kind;
  int code;
};

// The DOS error codes and critical-error codes that host errors turn into.
namespace dos {
inline constexpr int kGeneralError = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kWriteProtected = 0;     // critical
inline constexpr int kUnitNotRecognised = 1;  // critical
inline constexpr int kDataError = 4;          // critical
}  // namespace dos

// The DOS view of a host errno value. ENOENT means "file not found": callers that know a
// directory on the way is missing raise PathNotFound themselves.
DosFailure DosFailureFromErrno(int error);

// The run-time error that a DOS failure raises.
ErrorNumber ErrorNumberFromDos(DosFailure failure);

// The run-time error number that an errno value raises.
ErrorNumber ErrorNumberFromErrno(int error);

// Whether a failed flock says that the file system has no such locks (ENOLCK, EOPNOTSUPP,
// EINVAL, EBADF: some network shares), so that going without them is all there is; any
// other failure of a lock is a failure.
bool MeansNoLocks(int error);

// The failure that the host reported with `error` while the run did `operation` ("read
// directory", "create", ...) to `path`, the host path, at `place`: the one way to make a
// RunError of an errno value, so that the cause is taken where errno is read.
RunError HostError(int error, Place place, std::string_view operation, std::string_view path);

}  // namespace talmero
