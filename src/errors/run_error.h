#pragma once

#include <exception>
#include <string>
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
  kNameResolver = 12,
  kWait = 13,
};

// The name of an error number ("FileNotFound"); "UnknownError" for a number not in the table.
std::string_view ErrorName(ErrorNumber number);
// Its message in words ("File not found"); "Unknown error" for a number not in the table.
std::string_view ErrorWords(ErrorNumber number);

// A failure: its number and the place that raised it, and what the host said about it for
// the failure report: the operation, the host path and the errno value, or in words what the
// run found where the host gave no number. Thrown by operations and handled, in the
// program, only by the error trap; on the way up it may be told more (About, Because) or give
// way to a truer one. In the interpreter a command's failure becomes its message.
class RunError : public std::exception {
 public:
  RunError(ErrorNumber number, Place place, int hostError = 0)
      : number_(number), place_(place), hostError_(hostError) {}

  ErrorNumber number() const { return number_; }
  Place place() const { return place_; }
  const char* what() const noexcept override;

  // The errno value the host reported; 0 when it reported none.
  int hostError() const { return hostError_; }
  // What was being done ("create", "open", "write to", ...) and to which host path; empty
  // until someone says so.
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  // What the run found, in words, where the host gave no number ("Not a regular file").
  const std::string& reason() const { return reason_; }

  // Says what was being done to which path, unless that was said already nearer the host.
  RunError& About(std::string_view operation, std::string_view path);
  // Says what the run found, unless that was said already.
  RunError& Because(std::string_view reason);
  // Puts the run's own account in place of the operation and the host's words, for a step
  // that knows better why it failed ("no work list: ... said ..."); the last one said wins.
  RunError& Explain(std::string_view account);

  // The cause as Linux tools write it, without the program's name: the account where one was
  // given, else "cannot create out/NEWS.TXT: Permission denied", with the host's words for
  // its errno, else what the run found, else the error's own words ("Disk full"). Control
  // characters (from a file name, a command's output) are shown as "?".
  std::string CauseLine() const;

 private:
  ErrorNumber number_;
  Place place_;
  int hostError_;
  std::string operation_;
  std::string path_;
  std::string reason_;
  std::string account_;
};

}  // namespace talmero
