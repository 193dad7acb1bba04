/*
 * Runs ConvertSdaFile on real files in a temporary directory and checks the .TXT bytes, the paths
 * left in the run state, the screen row and the error numbers. One RunState serves all conversions
 * of a test. ConvertSdaFile returns with both files open, so the helpers close them before a
 * result is read or another conversion starts.
 */
#include "convert/convert_sda.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class ConvertSdaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirectory(dir / "in");
    testing::MakeDirectory(dir / "out");
    // The values have the shape that ReadConfiguration gives: a leading blank and a closing
    // backslash. The blank is gone from the paths that the conversion sets.
    state.settings.newDir = " IN\\";
    state.settings.outDir = " OUT\\";
    screen.InitScreen(false);
  }
  // Converts a file of these bytes and returns the .TXT file's bytes.
  std::string Convert(const std::string& bytes) {
    WriteFile(dir / "in/news.sda", bytes);
    // The argument is a listing line, of which only the name counts; other tests pass the bare
    // name.
    ConvertSdaFile(state, "NEWS.SDA 12-20-26 12:00a");
    state.files.CloseAllFiles();
    return ReadFile(dir / "out/NEWS.TXT");
  }
  ErrorNumber ConvertFails(const std::string& bytes) {
    try {
      Convert(bytes);
    } catch (const RunError& error) {
      state.files.CloseAllFiles();
      return error.number();
    }
    // Zero stands for "nothing was thrown", so an unexpected success shows up as a wrong error
    // number.
    return ErrorNumber{0};
  }
  TempDir dir;
  CurrentDirectory here{dir.path()};
  Screen screen;
  // state is built on screen, so screen must be declared before it.
  RunState state{screen};
};

TEST_F(ConvertSdaFileTest, ExchangesTheFirstTwoLinesAndCopiesTheRest) {
  struct Case {
    const char* name;
    std::string sda;
    std::string txt;
  };
  // These 258 characters are read as lines of 255 and 3, which are then the first two lines and
  // change places; L2 becomes the third.
  const std::string longFirst = std::string(255, 'a') + "bbb";
  // The strings in the last case are given a length because they hold a NUL byte, which would end
  // a plain literal.
  for (const Case& item : std::initializer_list<Case>{
           {"two lines", "L1\r\nL2\r\n", "L2\r\nL1\r\n"},
           {"four lines", "L1\r\nL2\r\nL3\r\nL4\r\n", "L2\r\nL1\r\nL3\r\nL4\r\n"},
           {"empty first and later lines", "\r\nL2\r\n\r\nL4", "L2\r\n\r\n\r\nL4\r\n"},
           {"last line without CR LF", "L1\r\nL2", "L2\r\nL1\r\n"},
           {"Ctrl-Z ends the copy", "L1\r\nL2\r\nL3\r\n\x1aL4\r\n", "L2\r\nL1\r\nL3\r\n"},
           {"LFs behind a CR leave no empty lines", "L1\r\n\n\nL2\r\n\nL3\r\n",
            "L2\r\nL1\r\nL3\r\n"},
           {"a long first line: its pieces are exchanged", longFirst + "\r\nL2\r\n",
            "bbb\r\n" + std::string(255, 'a') + "\r\nL2\r\n"},
           {"bytes pass unchanged", std::string("\x80\0\t\r\n\xff\r\n", 7),
            std::string("\xff\r\n\x80\0\t\r\n", 8)},
       }) {
    EXPECT_EQ(Convert(item.sda), item.txt) << item.name;
  }
}

TEST_F(ConvertSdaFileTest, SetsThePathsAndShowsTheInputPath) {
  // The message appears where the cursor stands, so homing it puts the text in row 1.
  screen.HomeCursor();
  Convert("a\r\nb\r\n");
  EXPECT_EQ(state.sdaPath, "IN\\NEWS.SDA");
  EXPECT_EQ(state.txtPath, "OUT\\NEWS.TXT");
  EXPECT_EQ(screen.model().RowText(1).substr(0, 28), "    Working on: IN\\NEWS.SDA ");
}

TEST_F(ConvertSdaFileTest, ReturnsWithBothFilesOpen) {
  WriteFile(dir / "in/news.sda", "a\r\nb\r\n");
  ConvertSdaFile(state, "NEWS.SDA");
  EXPECT_TRUE(state.files.IsOpen(file_number::kSda));
  EXPECT_TRUE(state.files.IsOpen(file_number::kTxt));
}

TEST_F(ConvertSdaFileTest, ReplacesAnExistingTxtFile) {
  // The old text is longer than the new, so any of it left behind would show.
  WriteFile(dir / "out/NEWS.TXT", "an old and longer conversion\r\n");
  EXPECT_EQ(Convert("1\r\n2\r\n"), "2\r\n1\r\n");
}

TEST_F(ConvertSdaFileTest, Failures) {
  // The exchange needs two lines, and reading the second runs past the end before anything is
  // written.
  EXPECT_EQ(ConvertFails("only one line\r\n"), ErrorNumber::kInputPastEnd);
  EXPECT_EQ(ReadFile(dir / "out/NEWS.TXT"), "");  // created, left empty
  EXPECT_EQ(ConvertFails(""), ErrorNumber::kInputPastEnd);
  EXPECT_EQ(ConvertFails("\x1a"
                         "L1\r\nL2\r\n"),
            ErrorNumber::kInputPastEnd);

  try {
    ConvertSdaFile(state, "NODOT");
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kIllegalFunctionCall);
  }
  try {
    ConvertSdaFile(state, "GONE.SDA");
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kFileNotFound);
    // The input must be opened before the output is created, or a missing .SDA would leave an
    // empty .TXT.
    EXPECT_FALSE(Exists(dir / "out/GONE.TXT"));
  }
}

}  // namespace
}  // namespace talmero
