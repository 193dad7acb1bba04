#include "screen/terminal_output.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "system/host_calls.h"

namespace talmero {

void TerminalOutput::Send(std::string_view bytes) {
  if (gone_) return;
  queue_ += bytes;
  Flush();
}

void TerminalOutput::Flush() {
  size_t written = 0;
  while (written < queue_.size()) {
    const ssize_t count = write_(descriptor_, queue_.data() + written, queue_.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
      continue;
    }
    // Full (a stalled link, XOFF), or a signal came: the rest waits for the next try; a run
    // never waits here, so an ending signal is acted on where the run looks next.
    if (count < 0 && TryAgainAfterWait(errno)) break;
    // Hung up or failed: nobody reads what is sent; the run does not stop for that.
    gone_ = true;
    queue_.clear();
    return;
  }
  queue_.erase(0, written);
}

void TerminalOutput::DiscardUnread() {
  queue_.clear();
  ::tcflush(descriptor_, TCOFLUSH);
}

void TerminalOutput::Restart() {
  // TCOON alone restarts only what TCOOFF stopped; after TCOOFF it restarts an XOFF stop too.
  ::tcflow(descriptor_, TCOOFF);
  ::tcflow(descriptor_, TCOON);
}

bool TerminalOutput::SendWhole(std::string_view bytes) {
  if (gone_ || !queue_.empty()) return false;
  const ssize_t count =
      RetryThroughSignals([&] { return write_(descriptor_, bytes.data(), bytes.size()); });
  if (count == static_cast<ssize_t>(bytes.size())) return true;
  if (count > 0) DiscardUnread();
  return false;
}

}  // namespace talmero
