#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talmero {

// The bytes on their way to the terminal, written without ever blocking (the descriptor is
// non-blocking): what the terminal does not take now waits here, in order, until it takes more.
// Nothing is ever left out of the middle, so an escape sequence is never cut by another one.
// A terminal that fails (hung up, gone) takes nothing more: its bytes are dropped, since nobody
// could read them, and the run goes on; the hang-up signal ends it if it is to end. The
// descriptor stays the caller's.
class TerminalOutput {
 public:
  explicit TerminalOutput(int descriptor) : descriptor_(descriptor) {}

  // Queues the bytes and writes what the terminal takes now.
  void Send(std::string_view bytes);
  // Writes what the terminal takes now of what waits.
  void Flush();
  bool queued() const { return !queue_.empty(); }
  size_t queuedBytes() const { return queue_.size(); }
  // Drops what waits here and what the terminal has not yet read of what it took (its output
  // buffer), so that the next bytes sent follow whole ones as far as the host can tell.
  void DiscardUnread();

 private:
  int descriptor_;
  std::string queue_;
  bool gone_ = false;
};

}  // namespace talmero
