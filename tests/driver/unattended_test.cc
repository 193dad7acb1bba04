// Runs without a controlling terminal, as cron and systemd timers start them.
#include <gtest/gtest.h>

#include <filesystem>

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

TEST(UnattendedTest, HelpAndVersionAnswerOnStandardOutput) {
  TempDir root;
  const DetachedResult version =
      RunDetached({TALMERO_PROGRAM, "--version"}, {.workingDirectory = root.path()});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "talmero 1.00\n");
  EXPECT_NE(std::string(kTitleLine).find("Version 1.00"), std::string::npos);  // the banner's
  EXPECT_EQ(version.err, "");

  const DetachedResult help =
      RunDetached({TALMERO_PROGRAM, "--help"}, {.workingDirectory = root.path()});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: talmero CONFIGURATION-FILE\n")) << help.out;
  for (const char* word : {"NEWDIR", "OUTDIR", "LOGDIR", "--version", "talmero(1)"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));  // no run: no work files

  // Not the only argument: the configuration file's name, as any other.
  const DetachedResult named =
      RunDetached({TALMERO_PROGRAM, "--help", "x"}, {.workingDirectory = root.path()});
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(testing::LastLine(named.err),
            "talmero: cannot open --HELP X: No such file or directory");
}

TEST(UnattendedTest, WithATerminalAFailureStaysOnTheScreenAndGoesToARedirectedStandardError) {
  TempDir root;
  TempDir capture;
  testing::PtyOptions options;
  options.workingDirectory = root.path();
  options.stderrPath = capture / "stderr";
  const testing::PtyScreen shown = testing::RunUnderPty({TALMERO_PROGRAM, "NOSUCH.CFG"}, options);
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_EQ(shown.RowTrimmed(3), "Can't find a file!!!");
  // Standard error is a file, not the terminal that shows the screen: the report goes there.
  EXPECT_NE(testing::ReadFile(capture / "stderr").find("Can't find a file!!!\n"),
            std::string::npos);
  // The terminal gets nothing more than the error screen.
  EXPECT_EQ(shown.RowTrimmed(23), "");
  EXPECT_EQ(shown.cursorRow, 23);
  EXPECT_EQ(shown.sent.find("talmero:"), std::string::npos);
  // On the terminal itself, the screen is the report, and the cause follows the hand-back on a
  // row of its own, the error screen's row 23; the shell's prompt comes on row 24.
  testing::PtyOptions onTerminal;
  onTerminal.workingDirectory = root.path();
  const testing::PtyScreen drawn =
      testing::RunUnderPty({TALMERO_PROGRAM, "NOSUCH.CFG"}, onTerminal);
  EXPECT_EQ(drawn.exitStatus, 1);
  EXPECT_EQ(drawn.RowTrimmed(23), "talmero: cannot open NOSUCH.CFG: No such file or directory");
  EXPECT_EQ(drawn.RowTrimmed(24), "");
  EXPECT_EQ(drawn.cursorRow, 24);
  EXPECT_EQ(drawn.cursorColumn, 1);
  EXPECT_EQ(drawn.sent.find("Can't find a file!!!\r\nAre you SURE"), std::string::npos);
}

// Names that the listing leaves out can never be converted: each is said on standard error,
// also when the run succeeds, with the reason that the interpreter gave.
TEST(UnattendedTest, NamesThatCanNeverBeConvertedAreSaid) {
  TempDir root;
  MakeBoard(root.path(), 2, 3);
  for (const char* name : {"in/my news.sda", "in/verylongname.sda", "in/m0000001.sda",
                           "in/NEWS.SDA ", "in/old.Sda   "}) {
    testing::WriteFile(root / name, "x\r\ny\r\n");
  }
  const DetachedResult result = RunBoard(root.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const char* line : {"talmero: not converted, no DOS name: in/my news.sda\n",
                           "talmero: not converted, no DOS name: in/verylongname.sda\n",
                           // .SDA once the blanks that end the name are left off
                           "talmero: not converted, no DOS name: in/NEWS.SDA \n",
                           "talmero: not converted, no DOS name: in/old.Sda   \n",
                           "talmero: not converted, case twin of in/M0000001.SDA: "
                           "in/m0000001.sda\n"}) {
    EXPECT_NE(result.err.find(line), std::string::npos) << line << result.err;
  }
}

}  // namespace
}  // namespace talmero
