/*
 * Holds up a pseudo-terminal's output from the reader's own process: it opens the slave side by
 * name and writes NULs there until a write is refused, either because the buffer is full or
 * because Ctrl-S has taken effect.
 */
#include "support/pty_flow.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace talmero::testing {
namespace {

constexpr auto kPauseTimeout = std::chrono::seconds(60);

}  // namespace

void FillOutputBuffer(int master) {
  // Non-blocking, so that a write to the full buffer fails and ends the loop below instead of
  // hanging the reader.
  const int slave = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal to fill it");
  const std::string nuls(4096, '\0');
  while (::write(slave, nuls.data(), nuls.size()) > 0) {
  }
  ::close(slave);
}

void PauseOutput(int master) {
  if (::write(master, "\x13", 1) != 1)
    throw std::runtime_error("cannot stop the terminal's output");
  const int slave = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal to see it stopped");
  const auto start = std::chrono::steady_clock::now();
  while (::write(slave, "", 1) == 1) {  // a NUL, which a terminal shows as nothing
    if (std::chrono::steady_clock::now() - start > kPauseTimeout) {
      throw std::runtime_error("Ctrl-S did not stop the terminal");
    }
    ::usleep(1000);
  }
  ::close(slave);
}

}  // namespace talmero::testing
