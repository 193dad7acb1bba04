// Runs without a controlling terminal, as cron and systemd timers start them.
#include <gtest/gtest.h>

#include "screen/maintainer.h"
#include "support/board.h"
#include "support/pty_harness.h"
#include "support/run_detached.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::DetachedResult;
using testing::MakeBoard;
using testing::RunDetached;
using testing::TempDir;

DetachedResult RunBoard(const std::string& root, std::vector<std::string> environment = {}) {
  return RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"},
                     {.workingDirectory = root, .environment = std::move(environment)});
}

TEST(UnattendedTest, AMissingConfigurationSaysSoOnStandardError) {
  TempDir root;
  const DetachedResult result =
      RunDetached({TALMERO_PROGRAM, "NOSUCH.CFG"}, {.workingDirectory = root.path()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  // The screen's rows that hold text: the banner, the message, and what "del *.$$$" said
  // over row 5; then the cause.
  EXPECT_EQ(result.err, std::string(kTitleLine) + "\n" + std::string(73, '-') + "\n" +
                            "Can't find a file!!!\n"
                            "Are you SURE you're in the Opus Root Directory???\n"
                            "File not found\n"
                            "TALMERO    <------ Try this for a help screen.\n"
                            "talmero: cannot open NOSUCH.CFG: No such file or directory\n");
}

TEST(UnattendedTest, TheFallbackEndSaysSoToo) {
  TempDir root;
  MakeBoard(root.path(), 1, 2);
  const DetachedResult result = RunBoard(root.path(), {"COMSPEC=/no/such/COMMAND.COM"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("Can't find a file!!!\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Error 53  at pgm-ctr: 7"), std::string::npos) << result.err;
}

TEST(UnattendedTest, ASuccessfulRunSaysNothing) {
  TempDir root;
  MakeBoard(root.path(), 3, 2);
  const DetachedResult result = RunBoard(root.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(UnattendedTest, WithATerminalAFailureStaysOnTheScreen) {
  TempDir root;
  TempDir capture;
  testing::PtyOptions options;
  options.workingDirectory = root.path();
  options.stderrPath = capture / "stderr";
  const testing::PtyScreen shown = testing::RunUnderPty({TALMERO_PROGRAM, "NOSUCH.CFG"}, options);
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_EQ(shown.RowTrimmed(3), "Can't find a file!!!");
  EXPECT_EQ(testing::ReadFile(capture / "stderr"), "");
}

}  // namespace
}  // namespace talmero
