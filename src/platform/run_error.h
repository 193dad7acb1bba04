#pragma once

#include <exception>
#include <string_view>

namespace talmero {

// The numbered run-time errors. Every failing operation raises one of them as a RunError.
enum class ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kOutOfPaper = 27,
  kInternalError = 51,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The place in the program that raised an error; shown by the trap's fallback message.
enum class Place : int {
  kUnknown = 0,
  kOpenTextFile = 1,
  kReadLine = 2,
  kWriteLine = 3,
  kAtEndOfFile = 4,
  kCloseFile = 5,
  kDeleteFiles = 6,
  kRunCommand = 7,
  kSetPrintPosition = 8,
  kReadConfiguration = 9,
  kBuildWorkList = 10,
  kConvertSdaFile = 11,
  kHostNames = 12,
};

// The name of an error number ("FileNotFound"); "UnknownError" for a number not in the table.
std::string_view ErrorName(ErrorNumber number);

// A failure: its number and the place that raised it. Thrown by operations, caught only by
// the error trap.
class RunError : public std::exception {
 public:
  RunError(ErrorNumber number, Place place) : number_(number), place_(place) {}

  ErrorNumber number() const { return number_; }
  Place place() const { return place_; }
  const char* what() const noexcept override;

 private:
  ErrorNumber number_;
  Place place_;
};

}  // namespace talmero
