#pragma once

#include <string_view>

#include "console/console.h"
#include "system/system_calls.h"

namespace talmero {

// Writes the bytes to a descriptor that the program was given and shares with its caller
// (standard error), which stays as it was found: blocking, since O_NONBLOCK would change it for
// every process that shares it. Each piece, of at most PIPE_BUF bytes, first waits for POLLOUT
// in the one wait (signals.h), so that no write blocks for long and an ending signal ends the
// writing at once (RunEnding is raised; what is left is not written). False when the
// descriptor fails (a pipe without a reader: EPIPE, SIGPIPE being ignored; a closed or failed
// file): the rest is not written, and the caller writes nothing more there. A wait that fails
// raises its failure, once the rest was written without waits (WriteAll).
bool WriteWaiting(SystemCalls& calls, Console& console, int descriptor, std::string_view bytes);

}  // namespace talmero
