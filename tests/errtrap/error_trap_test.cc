/*
 * Raises run errors by hand and checks what HandleError leaves behind: the rows and cursor of the
 * screen model, the files on disk and the exit status. The fixture points COMSPEC at the test
 * interpreter, because the clean-up of *.$$$ files runs as a command whose output lands on the
 * same screen. Tests change COMSPEC or remove A.$$$ before the call to steer that clean-up.
 */
#include "errtrap/error_trap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "screen/maintainer.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::TempDir;
using testing::WriteFile;

std::string Trimmed(const ScreenModel& model, int row) {
  return testing::Trimmed(model.RowText(row));
}

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("COMSPEC", TALMERO_COMMAND, 1);
    screen.InitScreen(false);
    WriteFile("A.$$$", "");
    WriteFile("sdafile.doc", "work list");
    WriteFile("temp.lst", "temporary");
  }
  // The order of these members matters: here needs the path of dir, and state needs screen.
  // Destruction runs the other way round.
  TempDir dir;
  CurrentDirectory here{dir.path()};
  Screen screen;
  RunState state{screen};
};

TEST_F(ErrorTrapTest, FileNotFoundScreen) {
  // Left open on purpose: the handler must close file 4, and the line written to it must still
  // reach the disk.
  state.files.OpenTextFile(4, "PARTIAL.TXT", FileMode::kOutput);
  state.files.WriteLine(4, "written before the failure");
  EXPECT_EQ(HandleError(state, RunError(ErrorNumber::kFileNotFound, Place::kOpenTextFile)),
            kExitFailure);
  const ScreenModel& model = screen.model();
  EXPECT_EQ(Trimmed(model, 1), kTitleLine);
  EXPECT_EQ(Trimmed(model, 3), "Can't find a file!!!");
  EXPECT_EQ(Trimmed(model, 4), "Are you SURE you're in the Opus Root Directory???");
  EXPECT_EQ(Trimmed(model, 5), "");
  EXPECT_EQ(Trimmed(model, 6), "TALMERO    <------ Try this for a help screen.");
  EXPECT_EQ(Trimmed(model, 7), "");
  EXPECT_EQ(model.cursor(), (Position{23, 1}));
  EXPECT_TRUE(model.cursorVisible());
  EXPECT_FALSE(Exists("A.$$$"));
  EXPECT_TRUE(Exists("sdafile.doc"));
  EXPECT_TRUE(Exists("temp.lst"));
  EXPECT_FALSE(state.files.IsOpen(4));
  EXPECT_EQ(testing::ReadFile("PARTIAL.TXT"), "written before the failure\r\n");
}

TEST_F(ErrorTrapTest, GeneralScreenShowsTheContactLineAndNoNumber) {
  HandleError(state, RunError(ErrorNumber::kInputPastEnd, Place::kReadLine));
  const ScreenModel& model = screen.model();
  EXPECT_EQ(Trimmed(model, 3), "What the heck WAS that error, Bud?");
  EXPECT_EQ(Trimmed(model, 4), "");
  EXPECT_EQ(Trimmed(model, 5), std::string("Please contact ") + kMaintainerName + " (at " +
                                   kMaintainerNode + ") for help.");
  EXPECT_EQ(Trimmed(model, 6), "");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(model.RowText(row).find("62"), std::string::npos) << row;
  }
  EXPECT_EQ(model.cursor(), (Position{23, 1}));
}

TEST_F(ErrorTrapTest, CleanUpReportIsWrittenFromRowFiveOverWhatItHeld) {
  ::unlink("A.$$$");  // nothing to clean up: the interpreter says so
  HandleError(state, RunError(ErrorNumber::kDiskFull, Place::kWriteLine));
  // "File not found" has 14 characters, just as many as "Please contact", so it covers those two
  // words and the rest of the row shows on behind it.
  EXPECT_EQ(Trimmed(screen.model(), 5), std::string("File not found") + " " + kMaintainerName +
                                            " (at " + kMaintainerNode + ") for help.");
}

TEST_F(ErrorTrapTest, AFailureWhileHandlingTakesTheFallbackEnd) {
  ::setenv("COMSPEC", (dir / "MISSING.EXE").c_str(), 1);
  EXPECT_EQ(HandleError(state, RunError(ErrorNumber::kFileNotFound, Place::kRunCommand)),
            kExitFailure);
  const ScreenModel& model = screen.model();
  EXPECT_EQ(Trimmed(model, 3), "Can't find a file!!!");
  // The message fills 24 columns of the help line already on row 6, up to the "t" of "this". What
  // follows stays, and the cursor stops in column 25.
  EXPECT_EQ(Trimmed(model, 6), "Error 53  at pgm-ctr: 7 his for a help screen.");
  EXPECT_EQ(model.cursor(), (Position{6, 25}));  // just behind the message
  // With no interpreter to run, the clean-up deleted nothing.
  EXPECT_TRUE(Exists("A.$$$"));
}

TEST_F(ErrorTrapTest, FallbackMessageLayout) {
  // The leading CR takes the message back to column 1 of the cursor's row.
  EXPECT_EQ(FallbackMessage(RunError(ErrorNumber::kIllegalFunctionCall, Place::kDeleteFiles)),
            "\rError 5  at pgm-ctr: 6 ");
}

}  // namespace
}  // namespace talmero
