// The last screen of the real program on a terminal that does not keep up: a slow link, or
// output paused with Ctrl-S when the run ends. The terminal ends up showing what a terminal
// that kept up shows, sane, and the run never waits for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::MakeBoard;
using testing::PtyMoment;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::RunUnderPty;
using testing::TempDir;
using testing::WriteFile;

enum class Reader { kKeepsUp, kSlow, kPaused };

struct Ending {
  const char* name;
  std::string configuration;
  int exitStatus;
};

PtyScreen RunEnding(const Ending& ending, Reader reader, int rows, int columns) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  WriteFile(root / "TALMERO.CFG", ending.configuration);
  PtyOptions options;
  options.workingDirectory = root.path();
  options.rows = rows;
  options.columns = columns;
  // From here on the terminal takes (next to) nothing until the run has ended.
  if (reader == Reader::kSlow) {
    options.whenShown = {{"Working. Please wait...", [](const PtyMoment& m) { m.slowDown(); }}};
  } else if (reader == Reader::kPaused) {
    options.whenShown = {{"Working. Please wait...", [](const PtyMoment& m) { m.pauseOutput(); }}};
  }
  return RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
}

TEST(LastScreenTest, ASlowOrPausedTerminalEndsWithTheExactLastScreenSane) {
  const std::vector<Ending> endings = {
      {"three files", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n", 0},
      {"the error screen", "NEWDIR in\r\nOUTDIR gone\r\n", 1},
  };
  struct Size {
    int rows;
    int columns;
  };
  for (const Ending& ending : endings) {
    for (const Size size : {Size{25, 80}, Size{43, 132}}) {
      const PtyScreen expected = RunEnding(ending, Reader::kKeepsUp, size.rows, size.columns);
      ASSERT_EQ(expected.exitStatus, ending.exitStatus) << ending.name;
      for (Reader reader : {Reader::kSlow, Reader::kPaused}) {
        const std::string what = std::string(ending.name) + ", " + std::to_string(size.columns) +
                                 "x" + std::to_string(size.rows) +
                                 (reader == Reader::kSlow ? ", slow" : ", paused");
        const PtyScreen shown = RunEnding(ending, reader, size.rows, size.columns);
        EXPECT_EQ(shown.exitStatus, ending.exitStatus) << what;
        EXPECT_EQ(shown.rows, expected.rows) << what;
        EXPECT_EQ(shown.cursorRow, expected.cursorRow) << what;
        EXPECT_EQ(shown.cursorColumn, expected.cursorColumn) << what;
        EXPECT_TRUE(shown.cursorVisible) << what;
        EXPECT_TRUE(shown.scrollRegionWhole) << what;
      }
    }
  }
}

}  // namespace
}  // namespace talmero
