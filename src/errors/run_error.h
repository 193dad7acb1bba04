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

// Where a failure comes and what the run was doing there, handed down to the code that raises
// it: the place, and the operation ("open", "remove", ...) and the host path that the failure
// names where nothing nearer the host named its own. A place alone names nothing. The path may
// be given as the caller wrote it (a DOS name) with the function that spells it as a host path:
// it is spelled only when a failure is made, so that a call that does not fail pays nothing.
// It holds views: it serves the call it is handed to, and no longer.
struct ErrorContext {
  // A place alone: what fails there names its own operation and path, or none.
  ErrorContext(Place where) : place(where) {}
  ErrorContext(Place where, std::string_view doing, std::string_view on,
               std::string (*spell)(std::string_view) = nullptr)
      : place(where), operation(doing), path(on), spellPath(spell) {}

  Place place;
  std::string_view operation;
  std::string_view path;
  std::string (*spellPath)(std::string_view) = nullptr;
};

// A failure: its number and the place that raised it, and what the host said about it for
// the failure report: the operation, the host path and the errno value, or in words what the
// run found (or its own account of a step that failed) where the host gave no number. Made
// whole where the failure is found, with what the callers handed down; nothing changes it
// after. Thrown by operations and handled, in the program, only by the error trap; a step
// that replaces a failure with one of its own throws a new one. In the interpreter a
// command's failure becomes its message.
class RunError : public std::exception {
 public:
  // The failure numbered `number` in `context`, with the errno value the host reported (0 for
  // none) and what the run found, in words ("Not a regular file"; empty for nothing).
  RunError(ErrorNumber number, const ErrorContext& context, int hostError = 0,
           std::string_view reason = {});
  // The same where the host reported no errno value: what the run found, or its account of a
  // step that failed, alone when the context names no operation ("no work list: ...").
  RunError(ErrorNumber number, const ErrorContext& context, std::string_view reason)
      : RunError(number, context, 0, reason) {}

  ErrorNumber number() const { return number_; }
  Place place() const { return place_; }
  const char* what() const noexcept override;

  // The errno value the host reported; 0 when it reported none.
  int hostError() const { return hostError_; }
  // What was being done ("create", "open", "write to", ...) and to which host path; empty
  // where the context named none.
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  // What the run found, in words, where the host gave no number ("Not a regular file").
  const std::string& reason() const { return reason_; }

  // The cause as Linux tools write it, without the program's name: "cannot create
  // out/NEWS.TXT: Permission denied", with the host's words for its errno, else what the run
  // found ("cannot read in/A.SDA: Fewer than two lines"; the words alone without an
  // operation), else the error's own words ("Disk full"). Control characters (from a file
  // name, a command's output) are shown as "?".
  std::string CauseLine() const;

 private:
  ErrorNumber number_;
  Place place_;
  int hostError_;
  std::string operation_;
  std::string path_;
  std::string reason_;
};

}  // namespace talmero
