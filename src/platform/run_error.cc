#include "platform/run_error.h"

#include <array>
#include <utility>

namespace talmero {
namespace {

struct ErrorEntry {
  ErrorNumber number;
  const char* name;
};

constexpr std::array kErrorNames = {
    ErrorEntry{ErrorNumber::kIllegalFunctionCall, "IllegalFunctionCall"},
    ErrorEntry{ErrorNumber::kOutOfMemory, "OutOfMemory"},
    ErrorEntry{ErrorNumber::kOutOfStringSpace, "OutOfStringSpace"},
    ErrorEntry{ErrorNumber::kOutOfPaper, "OutOfPaper"},
    ErrorEntry{ErrorNumber::kInternalError, "InternalError"},
    ErrorEntry{ErrorNumber::kFileNotFound, "FileNotFound"},
    ErrorEntry{ErrorNumber::kBadFileMode, "BadFileMode"},
    ErrorEntry{ErrorNumber::kFileAlreadyOpen, "FileAlreadyOpen"},
    ErrorEntry{ErrorNumber::kDeviceIoError, "DeviceIoError"},
    ErrorEntry{ErrorNumber::kDiskFull, "DiskFull"},
    ErrorEntry{ErrorNumber::kInputPastEnd, "InputPastEnd"},
    ErrorEntry{ErrorNumber::kBadFileName, "BadFileName"},
    ErrorEntry{ErrorNumber::kTooManyFiles, "TooManyFiles"},
    ErrorEntry{ErrorNumber::kPermissionDenied, "PermissionDenied"},
    ErrorEntry{ErrorNumber::kDiskNotReady, "DiskNotReady"},
    ErrorEntry{ErrorNumber::kDiskMediaError, "DiskMediaError"},
    ErrorEntry{ErrorNumber::kRenameAcrossDisks, "RenameAcrossDisks"},
    ErrorEntry{ErrorNumber::kPathFileAccessError, "PathFileAccessError"},
    ErrorEntry{ErrorNumber::kPathNotFound, "PathNotFound"},
};

}  // namespace

std::string_view ErrorName(ErrorNumber number) {
  for (const ErrorEntry& entry : kErrorNames) {
    if (entry.number == number) return entry.name;
  }
  return "UnknownError";
}

const char* RunError::what() const noexcept { return ErrorName(number_).data(); }

}  // namespace talmero
