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
  const int slave = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal to fill it");
  const std::string nuls(4096, '\0');
  // The kernel moves what was written on to the reading side's buffers a little later, which
  // makes room again: the buffer is full once a pause brings no more room.
  for (int emptyRounds = 0; emptyRounds < 3;) {
    bool wrote = false;
    while (::write(slave, nuls.data(), nuls.size()) > 0) wrote = true;
    emptyRounds = wrote ? 0 : emptyRounds + 1;
    ::usleep(5000);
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
