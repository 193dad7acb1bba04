#include "errors/run_error.h"

#include <array>
#include <cstring>
#include <utility>

namespace talmero {
namespace {

struct ErrorEntry {
  ErrorNumber number;
  const char* name;
  const char* words;  // for a cause line where neither the host nor the run said more
};

// FindEntry searches by number, so the order of rows has no meaning. A number without a row here
// is reported as "UnknownError" and "Unknown error".
constexpr std::array kErrorNames = {
    ErrorEntry{ErrorNumber::kIllegalFunctionCall, "IllegalFunctionCall", "Illegal function call"},
    ErrorEntry{ErrorNumber::kOutOfMemory, "OutOfMemory", "Out of memory"},
    ErrorEntry{ErrorNumber::kOutOfStringSpace, "OutOfStringSpace", "Out of memory for texts"},
    ErrorEntry{ErrorNumber::kOutOfPaper, "OutOfPaper", "Out of paper"},
    ErrorEntry{ErrorNumber::kInternalError, "InternalError", "Failure without a number of its own"},
    ErrorEntry{ErrorNumber::kFileNotFound, "FileNotFound", "File not found"},
    ErrorEntry{ErrorNumber::kBadFileMode, "BadFileMode",
               "File not open in a mode that allows this"},
    ErrorEntry{ErrorNumber::kFileAlreadyOpen, "FileAlreadyOpen", "File number already open"},
    ErrorEntry{ErrorNumber::kDeviceIoError, "DeviceIoError", "Device I/O error"},
    ErrorEntry{ErrorNumber::kDiskFull, "DiskFull", "Disk full"},
    ErrorEntry{ErrorNumber::kInputPastEnd, "InputPastEnd", "Input past end of file"},
    ErrorEntry{ErrorNumber::kBadFileName, "BadFileName", "Bad file name"},
    ErrorEntry{ErrorNumber::kTooManyFiles, "TooManyFiles", "Too many open files"},
    ErrorEntry{ErrorNumber::kPermissionDenied, "PermissionDenied", "Write-protected disk"},
    ErrorEntry{ErrorNumber::kDiskNotReady, "DiskNotReady", "Disk not ready"},
    ErrorEntry{ErrorNumber::kDiskMediaError, "DiskMediaError", "Disk media error"},
    ErrorEntry{ErrorNumber::kRenameAcrossDisks, "RenameAcrossDisks", "Rename across disks"},
    ErrorEntry{ErrorNumber::kPathFileAccessError, "PathFileAccessError", "Access denied"},
    ErrorEntry{ErrorNumber::kPathNotFound, "PathNotFound", "Path not found"},
};

const ErrorEntry* FindEntry(ErrorNumber number) {
  for (const ErrorEntry& entry : kErrorNames) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// A file name or a command's output may hold any byte; none reaches a terminal as a control.
std::string WithoutControls(std::string text) {
  for (char& c : text) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed, count as less
    // than 0x20 and be lost as "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

std::string_view ErrorName(ErrorNumber number) {
  const ErrorEntry* entry = FindEntry(number);
  return entry != nullptr ? entry->name : "UnknownError";
}

std::string_view ErrorWords(ErrorNumber number) {
  const ErrorEntry* entry = FindEntry(number);
  return entry != nullptr ? entry->words : "Unknown error";
}

// data() ends in a NUL here because ErrorName returns views of whole string literals.
const char* RunError::what() const noexcept { return ErrorName(number_).data(); }

RunError::RunError(ErrorNumber number, const ErrorContext& context, int hostError,
                   std::string_view reason)
    : number_(number),
      place_(context.place),
      hostError_(hostError),
      operation_(context.operation),
      path_(context.spellPath != nullptr ? context.spellPath(context.path)
                                         : std::string(context.path)),
      reason_(reason) {}

std::string RunError::CauseLine() const {
  std::string line;
  if (!operation_.empty()) {
    line = "cannot " + operation_;
    if (!path_.empty()) line += " " + path_;
    line += ": ";
  }
  if (hostError_ != 0) {
    line += std::strerror(hostError_);
    if (!reason_.empty()) line += " (" + reason_ + ")";
  } else if (!reason_.empty()) {
    line += reason_;
  } else {
    line += ErrorWords(number_);
  }
  return WithoutControls(std::move(line));
}

}  // namespace talmero
