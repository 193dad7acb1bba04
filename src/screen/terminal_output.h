#pragma once

#include <unistd.h>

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
  // How bytes are written: write(2), or a test's stand-in.
  using WriteCall = ssize_t (*)(int descriptor, const void* bytes, size_t size);

  explicit TerminalOutput(int descriptor, WriteCall write = ::write)
      : descriptor_(descriptor), write_(write) {}

  // Queues the bytes and writes what the terminal takes now.
  void Send(std::string_view bytes);
  // Writes what the terminal takes now of what waits.
  void Flush();
  bool queued() const { return !queue_.empty(); }
  // True once the terminal failed (hung up, gone): it takes nothing more.
  bool gone() const { return gone_; }
  size_t queuedBytes() const { return queue_.size(); }
  // Drops what waits here and what the terminal has not yet read of what it took (its output
  // buffer), so that the next bytes sent follow whole ones as far as the host can tell.
  void DiscardUnread();
  // Restarts output that was stopped (Ctrl-S): a terminal stopped so refuses every write.
  void Restart();
  // Writes the bytes at once, in one call, when nothing waits; true when the terminal took them
  // whole. What it took of them otherwise is dropped as by DiscardUnread, and nothing waits.
  bool SendWhole(std::string_view bytes);

 private:
  int descriptor_;
  WriteCall write_;
  std::string queue_;
  bool gone_ = false;
};

}  // namespace talmero
