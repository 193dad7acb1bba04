#include "system/waiting_write.h"

#include <limits.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "errors/run_error.h"
#include "system/host_calls.h"
#include "system/signals.h"

namespace talmero {

bool WriteWaiting(SystemCalls& calls, Console& console, int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    std::array<pollfd, 1> watched{pollfd{descriptor, POLLOUT, 0}};
    try {
      WaitFor(calls, console, watched);
    } catch (const RunError&) {
      // Without the wait, what is left is written as it can be; the failure is the caller's.
      WriteAll(calls, descriptor, bytes);
      throw;
    }
    const size_t piece = std::min(bytes.size(), static_cast<size_t>(PIPE_BUF));
    const ssize_t written = calls.Write(descriptor, bytes.data(), piece);
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    // Interrupted, or full after all (another process took the room): the wait comes first.
    if (written < 0 && TryAgainAfterWait(errno)) continue;
    return false;
  }
  return true;
}

}  // namespace talmero
