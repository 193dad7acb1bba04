#pragma once

#include <array>
#include <string>
#include <vector>

namespace talmero::testing {

struct PtyOptions {
  std::string workingDirectory;
  // "NAME=value" entries set on top of this process's environment, which loses COMSPEC.
  std::vector<std::string> environment;
  // Where the child's standard output goes; empty: the terminal.
  std::string stdoutPath;
  // When not empty: the screen is also kept as it stood when this text first appeared on it.
  std::string snapshotWhenShown;
  // When not empty: the program gets `signal` as soon as this text appears on the screen.
  std::string terminateWhenShown;
  int signal = 15;  // SIGTERM
  // When not negative: the program may write files of at most so many bytes (ulimit -f).
  long fileSizeLimit = -1;
};

// What the terminal showed when the program had ended, as libvterm read it back.
struct PtyScreen {
  std::array<std::string, 25> rows;  // 80 cells each, in UTF-8, trailing blanks kept
  int cursorRow = 0;                 // 1-based
  int cursorColumn = 0;
  bool cursorVisible = false;
  int exitStatus = -1;                   // the exit status, or 128 + the signal that ended it
  size_t bytesSent = 0;                  // what the program wrote to the terminal
  std::array<std::string, 25> snapshot;  // see PtyOptions::snapshotWhenShown
  bool snapshotTaken = false;
  std::string RowTrimmed(int row) const;  // 1-based, trailing blanks dropped
};

// Runs the program under a pseudo-terminal of 25 rows and 80 columns (TERM=xterm, UTF-8) and
// feeds everything it writes into a terminal emulator. Fails the test on a timeout.
PtyScreen RunUnderPty(const std::vector<std::string>& arguments, const PtyOptions& options = {});

}  // namespace talmero::testing
