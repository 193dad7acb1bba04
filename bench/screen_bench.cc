// Renders 100,000 teletype lines, scrolling all the way, into a pseudo-terminal and reports
// the bytes sent per line and the lines per second.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "screen/banner.h"
#include "screen/screen.h"
#include "system/signals.h"

namespace {

constexpr int kLines = 100000;

void DriveScreen() {
  talmero::signals::Install();
  talmero::Screen screen;
  screen.InitScreen();
  talmero::ShowBanner(screen);
  char line[64];
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "    Working on: C:\\BBS\\IN\\M%07d.SDA", i);
    screen.SayLine(line);
  }
  screen.SetPrintPosition(23, 1);
  screen.RestoreScreen();
}

}  // namespace

int main() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return 1;
  if (child == 0) {
    // Set in the child alone, so that the caller's terminal type and locale do not sway the byte
    // count.
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    DriveScreen();
    _exit(0);
  }
  size_t bytes = 0;
  char buffer[65536];
  // Must come before the wait: a child whose output nobody reads blocks once the terminal's buffer
  // is full, and would never exit. On Linux the read fails with EIO when the child's end closes,
  // so an error ends the loop just as 0 does.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes += static_cast<size_t>(got);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%d lines: %.1f bytes per line (goal: under 100), %.0f lines per second\n", kLines,
              static_cast<double>(bytes) / kLines, kLines / elapsed.count());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
