/*
 * Turns a run-time error into text: a table gives the name of its number, and CauseLine builds the
 * sentence that describes it. Code that handles the error can attach an operation, a path and a
 * reason through About and Because, both of which return the error itself so that the calls chain.
 */
#include "platform/run_error.h"

#include <array>
#include <cstring>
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

// The view's data can serve as a C string because each name, the fallback included, is a whole
// string literal.
const char* RunError::what() const noexcept { return ErrorName(number_).data(); }

RunError& RunError::About(std::string_view operation, std::string_view path) {
  // The first caller wins, so the detail set closest to the failure survives later calls from
  // outer code.
  if (operation_.empty()) {
    operation_ = operation;
    path_ = path;
  }
  return *this;
}

RunError& RunError::Because(std::string_view reason) {
  if (reason_.empty()) reason_ = reason;
  return *this;
}

// A host error takes precedence over a reason. Operation "open", path "A.TXT" and ENOENT give
// "cannot open A.TXT: " plus the host's words; without an operation the line starts with the
// error's name.
std::string RunError::CauseLine() const {
  std::string line;
  if (!operation_.empty()) {
    line = "cannot " + operation_;
    if (!path_.empty()) line += " " + path_;
  } else {
    line = ErrorName(number_);
  }
  if (hostError_ != 0) {
    line += ": ";
    line += std::strerror(hostError_);
  } else if (!reason_.empty()) {
    line += ": " + reason_;
  }
  return line;
}

}  // namespace talmero
