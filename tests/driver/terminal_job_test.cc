// The real program on a terminal that does not do what a run would like: a stop that nobody
// can resume, a run started with `&`, a terminal that takes nothing more, the last row full,
// and a terminal that needs no padding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Converted;
using testing::HeldBoard;
using testing::JobStart;
using testing::MakeBoard;
using testing::PtyMoment;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::SdaName;
using testing::TempDir;

const char* const kTitle = "TALMERO.EXE";
const char* const kWorking = "Working. Please wait...";

// True once the file exists; false when it has not appeared within a generous time.
bool Appears(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!testing::Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(1000);
  }
  return true;
}

void ExpectFinishedScreen(const PtyScreen& shown, const std::string& what) {
  EXPECT_TRUE(shown.rows[0].starts_with(kTitle)) << what;
  EXPECT_EQ(shown.RowTrimmed(3), "Finished!!!!") << what;
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(shown.RowTrimmed(row), "") << what << ", " << row;
  EXPECT_EQ(shown.cursorRow, 23) << what;
  EXPECT_TRUE(shown.cursorVisible) << what;
}

void ExpectConverted(const std::string& root, int files, int lines) {
  for (int i = 0; i < files; ++i) {
    ASSERT_EQ(ReadFile(root + "/out/" + SdaName(i) + ".TXT"), Converted(SdaName(i), lines)) << i;
  }
}

TEST(JobControlTest, CtrlZWhereNoShellCanResumeTheRunGoesOn) {
  // As a terminal emulator's or a remote login's own program: nobody could continue a stop.
  TempDir root;
  MakeBoard(root.path(), 20, 50);
  HeldBoard other(root.path());
  PtyOptions options;
  options.workingDirectory = root.path();
  options.whenShown = {{kWorking, [&](const PtyMoment& moment) {
                          moment.drawOver("\x1b[20;1Hthe pane's own text");
                          ::kill(moment.child, SIGTSTP);
                          other.Release();
                        }}};
  int stops = 0;
  options.whenStopped = [&](const PtyMoment& moment) {
    ++stops;
    ::kill(moment.child, SIGKILL);  // frozen for good: nobody here would continue it
  };
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(shown.exitStatus, 0);
  ExpectFinishedScreen(shown, "after the stop was discarded");  // painted anew: row 20 blank
  ExpectConverted(root.path(), 20, 50);
}

TEST(JobControlTest, ARunStartedWithAmpersandEndsByItselfAndNeverDraws) {
  // Line mode changes the terminal's modes at the start; both give it back at the end.
  for (const char* type : {"xterm", "dumb"}) {
    TempDir root;
    MakeBoard(root.path(), 3, 4);
    PtyOptions options;
    options.workingDirectory = root.path();
    options.environment = {std::string("TERM=") + type};
    options.start = JobStart::kBackgroundJob;
    int stops = 0;
    options.whenStopped = [&](const PtyMoment& moment) {
      ++stops;
      ::kill(moment.child, SIGCONT);
    };
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_EQ(shown.exitStatus, 0) << type;
    EXPECT_EQ(stops, 0) << type;
    EXPECT_EQ(shown.sent, "") << type;
    ExpectConverted(root.path(), 3, 4);
  }
  // A failure in the background is reported on standard error, here the terminal.
  TempDir root;
  PtyOptions options;
  options.workingDirectory = root.path();
  options.start = JobStart::kBackgroundJob;
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "NOSUCH.CFG"}, options);
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_EQ(shown.sent.find('\x1b'), std::string::npos) << shown.sent;
  EXPECT_NE(shown.sent.find("Can't find a file!!!\r\nAre you SURE"), std::string::npos)
      << shown.sent;
}

TEST(JobControlTest, BroughtToTheForegroundTheRunDrawsTheWholeScreen) {
  for (const char* type : {"xterm", "dumb"}) {
    TempDir root;
    MakeBoard(root.path(), 5, 20);
    HeldBoard other(root.path());
    PtyOptions options;
    options.workingDirectory = root.path();
    options.environment = {std::string("TERM=") + type};
    options.start = JobStart::kBackgroundJob;
    // While it waits for its turn in the background, it is brought forward: no signal tells it.
    options.foregroundWhen = testing::WaitsForItsTurn;
    bool titleShown = false;
    options.whenShown = {{kWorking, [&](const PtyMoment& moment) {
                            titleShown = moment.rows[0].starts_with(kTitle);
                            other.Release();
                          }}};
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_TRUE(titleShown) << type;
    EXPECT_EQ(shown.exitStatus, 0) << type;
    ExpectConverted(root.path(), 5, 20);
    if (std::string(type) == "xterm") ExpectFinishedScreen(shown, "brought to the foreground");
  }
}

// How the terminal stops taking the program's bytes, and what ends the run meanwhile.
struct Stall {
  const char* name;
  bool typeXoff;  // the user types Ctrl-S; otherwise the reader stalls with a full buffer
  int signal;     // sent once the run has gone on; 0: the terminal takes bytes again (Ctrl-Q)
};

TEST(TerminalStallTest, TheRunGoesOnAndEndsWhileTheTerminalTakesNothing) {
  for (const Stall& stall :
       {Stall{"XOFF, then SIGTERM", true, SIGTERM},
        Stall{"a stalled link, then SIGTERM", false, SIGTERM},
        Stall{"a stalled link, then SIGHUP", false, SIGHUP}, Stall{"XOFF, then XON", true, 0}}) {
    // Many files, and the signal after the first few: the run is still at work when it comes,
    // however fast the machine.
    constexpr int kFiles = 1000;
    constexpr int kLines = 200;
    TempDir root;
    MakeBoard(root.path(), kFiles, kLines);
    HeldBoard other(root.path());
    PtyOptions options;
    options.workingDirectory = root.path();
    bool wentOn = false;
    options.whenShown = {{kWorking, [&](const PtyMoment& moment) {
                            if (stall.typeXoff) {
                              ASSERT_EQ(::write(moment.master, "\x13", 1), 1);
                            } else {
                              moment.stall();
                            }
                            other.Release();
                            // Nothing is read meanwhile: the run goes on all the same.
                            wentOn = Appears(root / ("out/" + SdaName(5) + ".TXT"));
                            if (stall.signal != 0) {
                              ::kill(moment.child, stall.signal);
                            } else {
                              ASSERT_EQ(::write(moment.master, "\x11", 1), 1);
                            }
                          }}};
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_TRUE(wentOn) << stall.name;
    if (stall.signal != 0) {
      EXPECT_EQ(shown.exitStatus, 128 + stall.signal) << stall.name;
      // A stalled link's unread bytes are dropped: the terminal gets the give-back whole.
      if (!stall.typeXoff) {
        EXPECT_TRUE(shown.cursorVisible) << stall.name;
      }
    } else {
      EXPECT_EQ(shown.exitStatus, 0) << stall.name;
      ExpectFinishedScreen(shown, stall.name);  // the newest screen, uncorrupted
      ExpectConverted(root.path(), kFiles, kLines);
    }
  }
}

TEST(TerminalSizeTest, On80x24ASignalEndingHandsTheCursorBackOnARowOfItsOwn) {
  TempDir root;
  MakeBoard(root.path(), 30, 3);
  // The last file takes a while: the signal comes while its line is on the last row.
  testing::WriteFile(root / "in/M0000029.SDA", testing::Body(SdaName(29), 2000000));
  PtyOptions options;
  options.workingDirectory = root.path();
  options.rows = 24;
  options.terminateWhenShown = "    Working on: IN\\M0000029.SDA";
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_EQ(shown.exitStatus, 128 + SIGTERM);
  EXPECT_EQ(shown.RowTrimmed(23), "    Working on: IN\\M0000029.SDA");  // scrolled up one row
  EXPECT_EQ(shown.RowTrimmed(24), "");
  EXPECT_EQ(shown.cursorRow, 24);
  EXPECT_EQ(shown.cursorColumn, 1);
  EXPECT_TRUE(shown.cursorVisible);
}

TEST(TerminalTypeTest, ATerminalWithXonGetsNoPadding) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  PtyOptions options;
  options.workingDirectory = root.path();
  options.environment = {"TERM=vt100"};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.sent.find('\0'), std::string::npos) << "padding sent";
  ExpectFinishedScreen(shown, "vt100");
}

}  // namespace
}  // namespace talmero
