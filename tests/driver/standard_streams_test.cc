// The real program with its standard streams as callers leave them: a pipe whose reader is
// gone, a closed standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::PtyOptions;
using testing::PtyScreen;
using testing::RunUnderPty;
using testing::TempDir;

// `talmero TALMERO.CFG 2>&1 | true`: the lines the run has for standard error (names it cannot
// convert, a failure's report) find no reader. The run goes on and converts, its exit status
// says what it did, and the terminal is given back sane.
TEST(StandardStreamsTest, AStandardErrorWithoutAReaderEndsTheReportNeverTheRun) {
  struct Case {
    const char* name;
    const char* type;
    std::string configuration;
    int exitStatus;
  };
  const Case cases[] = {
      {"a run that converts", "xterm", "NEWDIR in\r\nOUTDIR out\r\n", 0},
      {"a run that converts, on a teletype", "dumb", "NEWDIR in\r\nOUTDIR out\r\n", 0},
      {"a run that fails", "xterm", "NEWDIR in\r\nOUTDIR gone\r\n", 1},
  };
  for (const Case& item : cases) {
    TempDir root;
    testing::MakeBoard(root.path(), 3, 4);
    // Names without a DOS name: the run says so on standard error once the work list is built.
    for (int i = 0; i < 40; ++i) {
      testing::WriteFile(root / ("in/no dos name " + std::to_string(i) + ".sda"), "a\r\nb\r\n");
    }
    testing::WriteFile(root / "TALMERO.CFG", item.configuration);
    PtyOptions options;
    options.workingDirectory = root.path();
    options.environment = {std::string("TERM=") + item.type};
    options.outputToBrokenPipe = true;
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_EQ(shown.exitStatus, item.exitStatus) << item.name;
    EXPECT_TRUE(shown.cursorVisible) << item.name;
    EXPECT_TRUE(shown.addsCrToLf) << item.name << ": the terminal's modes not restored";
    if (item.exitStatus != 0) continue;
    EXPECT_NE(shown.sent.find("Finished!!!!"), std::string::npos) << item.name;
    for (int i = 0; i < 3; ++i) {
      const std::string name = testing::SdaName(i);
      EXPECT_EQ(testing::ReadFile(root / ("out/" + name + ".TXT")), testing::Converted(name, 4))
          << item.name << ", " << name;
    }
  }
}

// `talmero KYBD: <&-`: standard input is opened on /dev/null before anything else is opened,
// so the keyboard reads end of input at once, and the terminal never becomes descriptor 0.
TEST(StandardStreamsTest, AClosedStandardInputReadsEndOfInput) {
  TempDir root;
  PtyOptions options;
  options.workingDirectory = root.path();
  options.closedDescriptors = {STDIN_FILENO};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "KYBD:"}, options);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.cursorRow, 23);
  EXPECT_TRUE(shown.cursorVisible);
}

}  // namespace
}  // namespace talmero
