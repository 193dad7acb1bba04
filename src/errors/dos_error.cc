#include "errors/dos_error.h"

#include <cerrno>

namespace talmero {

DosFailure DosFailureFromErrno(int error) {
  using enum DosFailureKind;
  switch (error) {
    case ENOENT:
      return {kErrorCode, dos::kFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {kErrorCode, dos::kPathNotFound};
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return {kErrorCode, dos::kAccessDenied};
    case EMFILE:
    case ENFILE:
      return {kErrorCode, dos::kTooManyOpenFiles};
    case ENOMEM:
      return {kErrorCode, dos::kInsufficientMemory};
    case EXDEV:
      return {kErrorCode, dos::kNotSameDevice};
    case EROFS:
      return {kCriticalError, dos::kWriteProtected};
    case ENOSPC:
    case EDQUOT:
      // The code is not read for this kind: ErrorNumberFromDos decides by the kind alone.
      return {kDiskFull, 0};
    case EIO:
      return {kCriticalError, dos::kDataError};
    case ENXIO:
    case ENODEV:
      return {kCriticalError, dos::kUnitNotRecognised};
    default:
      return {kErrorCode, dos::kGeneralError};
  }
}

ErrorNumber ErrorNumberFromDos(DosFailure failure) {
  using enum ErrorNumber;
  if (failure.kind == DosFailureKind::kDiskFull) return kDiskFull;
  // The kind must be settled before the code, since the two sets of codes overlap: 4 is kDataError
  // here and gives kDiskMediaError, but in the switch below it is kTooManyOpenFiles and gives
  // kTooManyFiles.
  if (failure.kind == DosFailureKind::kCriticalError) {
    switch (failure.code) {
      case dos::kWriteProtected:
        return kPermissionDenied;
      case dos::kDataError:
        return kDiskMediaError;
      case dos::kUnitNotRecognised:
        return kDeviceIoError;
      default:
        return kInternalError;
    }
  }
  switch (failure.code) {
    case dos::kFileNotFound:
      return kFileNotFound;
    case dos::kPathNotFound:
      return kPathNotFound;
    case dos::kTooManyOpenFiles:
      return kTooManyFiles;
    case dos::kAccessDenied:
      return kPathFileAccessError;
    case dos::kInsufficientMemory:
      return kOutOfMemory;
    case dos::kNotSameDevice:
      return kRenameAcrossDisks;
    default:
      return kInternalError;
  }
}

ErrorNumber ErrorNumberFromErrno(int error) {
  return ErrorNumberFromDos(DosFailureFromErrno(error));
}

bool MeansNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == EBADF;
}

RunError HostError(int error, Place place, std::string_view operation, std::string_view path) {
  return RunError(ErrorNumberFromErrno(error), ErrorContext(place, operation, path), error);
}

}  // namespace talmero
