// Whole runs in a child of the test under a pseudo-terminal, with system calls that raise a
// signal or pause at a chosen point: no signal falls between the run's check and its wait, one
// that comes at the very end still ends the run, and the last screen is shown before the
// flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "driver/program.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"
#include "system/signals.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Fault;
using testing::MakeBoard;
using testing::PtyMoment;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::SdaName;
using testing::TempDir;
using testing::WriteFile;

// The run as the program makes it, with the screen on the terminal and the run's signals
// taken over, but with system calls that follow the plan.
PtyScreen RunPlanned(const std::string& root, const std::vector<Fault>& plan,
                     const std::string& commandTail, PtyOptions options = {}) {
  options.workingDirectory = root;
  options.environment.insert(options.environment.begin(), "COMSPEC=" TALMERO_COMMAND);
  options.inProcess = [&plan, &commandTail] {
    testing::FaultySystemCalls calls;
    for (const Fault& fault : plan) calls.Plan(fault);
    signals::Install();
    Screen screen;
    screen.InitScreen();
    const RunOutcome outcome = RunWholeProgram(screen, LocalTimeNow, calls, commandTail);
    if (outcome.endingSignal != 0) signals::Die(outcome.endingSignal);
    return outcome.exitStatus;
  };
  return RunUnderPty({}, options);
}

// A stand-in interpreter that COMSPEC names: its listing command runs `onDir`.
std::string StandIn(const TempDir& root, const std::string& onDir) {
  const std::string path = root / "standin.sh";
  WriteFile(path, "#!/bin/sh\ncase \"$2\" in\n  dir*) " + onDir + " ;;\nesac\nexit 0\n");
  ::chmod(path.c_str(), 0755);
  return "COMSPEC=" + path;
}

// The signal arrives after the wait has checked for one and before it waits: the wait is made
// without a time-out, so only a signal that the wait lets in ends it.
TEST(SignalWindowTest, ASignalBetweenTheCheckAndTheWaitEndsTheRun) {
  struct Case {
    const char* wait;
    bool held;          // another run holds the board
    std::string onDir;  // what the interpreter does for the listing
    std::string commandTail;
  };
  const std::vector<Case> cases = {
      {"for the turn", true, "", "TALMERO.CFG"},
      {"for the interpreter", false, "exec sleep 1000", "TALMERO.CFG"},
      {"for the keyboard", false, "", "KYBD:"},
  };
  for (const Case& item : cases) {
    TempDir root;
    MakeBoard(root.path(), 2, 3);
    std::optional<testing::HeldBoard> other;
    if (item.held) other.emplace(root.path());
    PtyOptions options;
    if (!item.onDir.empty()) options.environment = {StandIn(root, item.onDir)};
    const PtyScreen shown = RunPlanned(
        root.path(), {Fault{.call = Call::kPoll, .nth = 1, .raise = SIGTERM, .untimed = true}},
        item.commandTail, options);
    EXPECT_EQ(shown.exitStatus, 128 + SIGTERM) << item.wait;
    EXPECT_TRUE(shown.cursorVisible) << item.wait;
  }
}

TEST(RunEndTest, ASignalDuringTheFlushEndsTheRunByIt) {
  for (int signal : {SIGTERM, SIGINT}) {
    TempDir root;
    MakeBoard(root.path(), 3, 4);
    const PtyScreen shown = RunPlanned(
        root.path(), {Fault{.call = Call::kSyncFileSystem, .raise = signal}}, "TALMERO.CFG");
    EXPECT_EQ(shown.exitStatus, 128 + signal) << signal;
    EXPECT_TRUE(shown.cursorVisible) << signal;
    EXPECT_EQ(shown.RowTrimmed(3), "Finished!!!!") << signal;
    EXPECT_EQ(shown.cursorRow, 4) << signal;  // on a row of its own below the text
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadFile(root / ("out/" + SdaName(i) + ".TXT")), testing::Converted(SdaName(i), 4))
          << signal;
    }
  }
}

// The flush waits until the test has seen the closing screen: a run that drew it only after
// the flush would wait there for good.
TEST(RunEndTest, TheClosingScreenIsOnTheTerminalWhileTheFlushRuns) {
  for (int files : {0, 3}) {
    TempDir root;
    MakeBoard(root.path(), files, 4);
    std::array<int, 2> hold{-1, -1};
    ASSERT_EQ(::pipe2(hold.data(), O_CLOEXEC), 0);
    const std::string closing = files == 0 ? "No .SDA files to process!" : "Finished!!!!";
    PtyOptions options;
    bool seenWhileFlushing = false;
    options.whenShown = {{closing, [&](const PtyMoment& moment) {
                            seenWhileFlushing = true;
                            EXPECT_TRUE(moment.rows[0].starts_with("TALMERO.EXE"));
                            EXPECT_EQ(::write(hold[1], "x", 1), 1);  // the flush goes on
                          }}};
    const PtyScreen shown =
        RunPlanned(root.path(), {Fault{.call = Call::kSyncFileSystem, .pauseOn = hold[0]}},
                   "TALMERO.CFG", options);
    ::close(hold[0]);
    ::close(hold[1]);
    EXPECT_TRUE(seenWhileFlushing) << files;
    EXPECT_EQ(shown.exitStatus, 0) << files;
    EXPECT_EQ(shown.RowTrimmed(3), closing) << files;
    EXPECT_EQ(shown.cursorRow, 23) << files;
  }
}

}  // namespace
}  // namespace talmero
