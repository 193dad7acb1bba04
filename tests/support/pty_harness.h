#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/job_shell.h"

namespace talmero::testing {

// The terminal at one moment of a run: what it shows, and the program, for a test's action.
struct PtyMoment {
  pid_t child;
  int master;  // write to it to type at the program
  std::vector<std::string> rows;
  bool cursorVisible;
  int cursorRow;  // 1-based
  // Shows bytes on the terminal as another program would, drawing over the run's screen.
  std::function<void(std::string_view)> drawOver;
  // Gives the terminal another size, as a user resizing its window (the program gets
  // SIGWINCH); the emulator keeps its own.
  std::function<void(int rows, int columns)> resize;
  // Stops reading the terminal, as a stalled link does: its output buffer is filled up (with
  // NUL bytes, which a terminal shows as nothing), and nothing more is read from it until the
  // program has ended.
  std::function<void()> stall;
  // Reads the terminal slowly, as a link of a few hundred bytes a second: its output buffer is
  // filled up as by `stall`, then a small piece is read every tenth of a second until the
  // program has ended, after which everything is read.
  std::function<void()> slowDown;
  // Types Ctrl-S, and returns once the terminal has stopped its output; it is resumed with
  // Ctrl-Q once the program has ended.
  std::function<void()> pauseOutput;
};

// Something to do when a text first appears on the terminal.
struct WhenShown {
  std::string text;
  std::function<void(const PtyMoment&)> action;
};

struct PtyOptions {
  std::string workingDirectory;
  // When set: the child runs this in place of the program and exits with what it returns,
  // for a whole run in the test's own code (a run with system calls of the test's own).
  std::function<int()> inProcess;
  // "NAME=value" entries set on top of this process's environment, which loses COMSPEC.
  std::vector<std::string> environment;
  // Where the child's standard output and standard error go; empty: the terminal.
  std::string stdoutPath;
  std::string stderrPath;
  // Standard output and standard error on a pipe whose reader is gone, as `2>&1 | true` leaves
  // them once `true` has ended.
  bool outputToBrokenPipe = false;
  // Descriptors the program starts with closed (`<&-`, `2>&-`).
  std::vector<int> closedDescriptors;
  // When not empty: the screen is also kept as it stood when this text first appeared on it.
  std::string snapshotWhenShown;
  // When not empty: the program gets `signal` as soon as this text appears on the screen.
  std::string terminateWhenShown;
  // When set: the program gets `signal` as soon as this returns true (asked every 20 ms).
  std::function<bool()> terminateWhen;
  int signal = 15;  // SIGTERM
  // When not negative: the program may write files of at most so many bytes (ulimit -f).
  long fileSizeLimit = -1;
  // The terminal's size; and whether the emulator reads the program's bytes as UTF-8.
  int rows = 25;
  int columns = 80;
  bool utf8 = true;
  std::vector<WhenShown> whenShown;
  // Signals that the program starts with ignored, as nohup (SIGHUP) or a shell's background
  // job (SIGINT) would have them.
  std::vector<int> ignoredSignals;
  // Called each time the program stops (a test that sent it SIGTSTP sends SIGCONT here);
  // without it, the program is continued at once.
  std::function<void(const PtyMoment&)> whenStopped;
  // How the program is started: as the leader of the terminal's session (a terminal emulator's
  // own program), or as a job of an interactive shell, in the foreground or with `&`.
  JobStart start = JobStart::kSessionLeader;
  // A background job is brought to the foreground (as `fg` does, with no signal to the
  // program) as soon as this returns true for the program's pid (asked every 20 ms).
  std::function<bool(pid_t program)> foregroundWhen;
};

// What the terminal showed when the program had ended, as libvterm read it back.
struct PtyScreen {
  std::vector<std::string> rows;  // a cell each column, in UTF-8, trailing blanks kept
  int cursorRow = 0;              // 1-based
  int cursorColumn = 0;
  bool cursorVisible = false;
  int exitStatus = -1;                // the exit status, or 128 + the signal that ended it
  size_t bytesSent = 0;               // what the program wrote to the terminal
  std::string sent;                   // those bytes themselves
  std::vector<std::string> snapshot;  // see PtyOptions::snapshotWhenShown
  bool snapshotTaken = false;
  // Whether a line feed on the terminal's last row scrolls the whole terminal (no scroll
  // region is left behind).
  bool scrollRegionWhole = false;
  // Whether the terminal adds a CR to each LF once the program has ended (ONLCR, as found).
  bool addsCrToLf = false;
  std::string RowTrimmed(int row) const;  // 1-based, trailing blanks dropped
};

// Runs the program under a pseudo-terminal (25 rows of 80 columns, TERM=xterm, UTF-8, unless
// the options say otherwise) and feeds everything it writes into a terminal emulator. Throws
// on a timeout (a program that does not end).
PtyScreen RunUnderPty(const std::vector<std::string>& arguments, const PtyOptions& options = {});

}  // namespace talmero::testing
