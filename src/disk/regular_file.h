#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "system/function_ref.h"
#include "system/system_calls.h"

namespace talmero {

// What a failure report says of a name that is no regular file.
inline constexpr std::string_view kNotARegularFileWords = "Not a regular file";

// Opens a host file as a disk file, never blocking (O_NONBLOCK, O_NOCTTY and O_CLOEXEC join
// `flags`), and refuses what turns out to be no regular file (a FIFO, a socket, a device),
// also when that is why the open failed (but for a link that O_NOFOLLOW refused: ELOOP):
// PathFileAccessError because "Not a regular file", about what `context` names,
// never read or written. `status` gets the open file's (for a file that an exclusive create
// made, without asking the host: a new, empty regular file); a failed look at it is raised by
// its errno. An interrupted open is made again, after `beforeAgain`; an ending signal raises
// RunEnding. Returns -1 with errno set when the open failed for another reason; the caller owns
// the descriptor.
int OpenRegularFile(SystemCalls& calls, const std::string& path, int flags, mode_t mode,
                    struct stat& status, const ErrorContext& context,
                    FunctionRef<void()> beforeAgain = {});

}  // namespace talmero
