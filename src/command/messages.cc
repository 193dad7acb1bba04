/*
 * Reduces failures to the interpreter's few message texts; an errno value first becomes a run
 * error, so both entry points share one table.
 */
#include "command/messages.h"

#include "errors/dos_error.h"

namespace talmero::messages {

std::string_view ForError(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kFileNotFound:
    case ErrorNumber::kBadFileName:
      return kFileNotFound;
    case ErrorNumber::kPathNotFound:
      return kPathNotFound;
    case ErrorNumber::kPathFileAccessError:
      return kAccessDenied;
    case ErrorNumber::kDiskFull:
      return kInsufficientDiskSpace;
    // Numbers without a case of their own still get a text.
    default:
      return kGeneralFailure;
  }
}

std::string_view ForErrno(int error) {
  return ForError(RunErrorFromErrno(error, Place::kNameResolver).number());
}

}  // namespace talmero::messages
