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

enum class Reader { kKeepsUp, kSlow, kPaused, kStalled };

const char* ReaderName(Reader reader) {
  switch (reader) {
    case Reader::kKeepsUp:
      return "keeps up";
    case Reader::kSlow:
      return "slow";
    case Reader::kPaused:
      return "paused";
    case Reader::kStalled:
      return "stalled";
  }
  return "";
}

struct Ending {
  const char* name;
  std::string configuration;
  int exitStatus;
};

// A run on a board of three files that ends as `ending` says, the terminal read by `reader`
// from "Working. Please wait..." on. With `held`, the board is held as another run would hold
// it until the reader has started to hold up the terminal, so that the run has written nothing
// more by then, however quick it is.
PtyScreen RunEnding(const Ending& ending, Reader reader, int rows, int columns,
                    const std::string& type = "xterm", bool held = false) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  WriteFile(root / "TALMERO.CFG", ending.configuration);
  PtyOptions options;
  options.workingDirectory = root.path();
  options.rows = rows;
  options.columns = columns;
  options.environment = {"TERM=" + type};
  testing::HeldBoard board(root.path());
  if (!held) board.Release();
  const char* const shown =
      held ? "Waiting for the run already working on this board..." : "Working. Please wait...";
  // From here on the terminal takes (next to) nothing until the run has ended.
  const auto holdUp = [&board, reader](const PtyMoment& m) {
    if (reader == Reader::kSlow) m.slowDown();
    if (reader == Reader::kPaused) m.pauseOutput();
    if (reader == Reader::kStalled) m.stall();
    board.Release();
  };
  if (reader != Reader::kKeepsUp) options.whenShown = {{shown, holdUp}};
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
                                 "x" + std::to_string(size.rows) + ", " + ReaderName(reader);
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

// A teletype (a terminal that terminfo cannot position, or a window under 80x24) that has
// fallen behind when the run ends gets what a teletype shows of the last screen: its rows
// from row 1 to the last that holds text, then, after a failure, the cause; the cursor at
// column 1 of the next line, the terminal's modes as found.
TEST(LastScreenTest, ATeletypeThatFellBehindEndsWithTheLastScreensLines) {
  const std::vector<Ending> endings = {
      {"three files", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n", 0},
      {"the error screen", "NEWDIR in\r\nOUTDIR gone\r\n", 1},
  };
  struct Teletype {
    const char* type;
    int rows;
  };
  for (const Ending& ending : endings) {
    // The last screen as a positioning terminal that kept up shows it, the cause on row 23.
    const PtyScreen expected = RunEnding(ending, Reader::kKeepsUp, 25, 80);
    std::vector<std::string> lines;
    for (int row = 1; row <= 22; ++row) lines.push_back(expected.RowTrimmed(row));
    while (lines.back().empty()) lines.pop_back();
    if (ending.exitStatus != 0) lines.push_back(expected.RowTrimmed(23));
    ASSERT_TRUE(lines.back().starts_with(ending.exitStatus == 0 ? "Finished!!!!" : "talmero: "));
    for (const Teletype teletype : {Teletype{"dumb", 25}, Teletype{"xterm", 20}}) {
      for (Reader reader : {Reader::kPaused, Reader::kStalled}) {
        const std::string what = std::string(ending.name) + ", TERM=" + teletype.type + " 80x" +
                                 std::to_string(teletype.rows) + ", " + ReaderName(reader);
        const PtyScreen shown =
            RunEnding(ending, reader, teletype.rows, 80, teletype.type, /*held=*/true);
        EXPECT_EQ(shown.exitStatus, ending.exitStatus) << what;
        ASSERT_GT(shown.cursorRow, static_cast<int>(lines.size())) << what;
        const int first = shown.cursorRow - static_cast<int>(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(shown.RowTrimmed(first + static_cast<int>(i)), lines[i]) << what << ", " << i;
        }
        EXPECT_EQ(shown.RowTrimmed(shown.cursorRow), "") << what;
        EXPECT_EQ(shown.cursorColumn, 1) << what;
        EXPECT_TRUE(shown.addsCrToLf) << what << ": the terminal's modes not restored";
      }
    }
  }
}

}  // namespace
}  // namespace talmero
