#pragma once

#include <string_view>

#include "errors/run_error.h"

namespace talmero::messages {

// The interpreter's own messages, each written to standard error and ended by CR LF.
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or File not found";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kInvalidNumberOfParameters = "Invalid number of parameters";
inline constexpr std::string_view kInvalidParameter = "Invalid parameter";
inline constexpr std::string_view kFileCreationError = "File creation error";
inline constexpr std::string_view kGeneralFailure = "General failure";
inline constexpr std::string_view kInsufficientDiskSpace = "Insufficient disk space";

// The message for a host failure met while a command ran.
std::string_view ForError(ErrorNumber number);
// The same for a host failure by its errno value.
std::string_view ForErrno(int error);

}  // namespace talmero::messages
