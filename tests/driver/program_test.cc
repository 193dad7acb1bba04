// The real program under a pseudo-terminal, in a board root of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "screen/maintainer.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Exists;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::TempDir;
using testing::WriteFile;

// Fills a row out to the screen's 80 columns, so that comparing it with a whole row also proves
// that nothing stands to the right of the text.
std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Lists files and directories at every depth, by path only: two sets show what a run made or
// removed, not a change inside a file.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    files.insert(entry.path().string());
  }
  return files;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirectory(root / "in");
    testing::MakeDirectory(root / "out");
    testing::MakeDirectory(capture.path());
  }
  PtyScreen Run(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                std::string snapshotWhen = "") {
    arguments.insert(arguments.begin(), TALMERO_PROGRAM);
    PtyOptions options;
    options.workingDirectory = root.path();
    options.stdoutPath = capture / "stdout";
    options.environment = std::move(environment);
    options.snapshotWhenShown = std::move(snapshotWhen);
    PtyScreen screen = RunUnderPty(arguments, options);
    // A fatal ASSERT works only in a void function; with EXPECT the caller still gets its screen
    // after a failure.
    EXPECT_EQ(ReadFile(capture / "stdout"), "") << "standard output stays empty";
    return screen;
  }
  void Configure(const std::string& text) { WriteFile(root / "TALMERO.CFG", text); }

  TempDir root;
  // Apart from root, so that the captured standard output never counts as a file of the board in
  // FilesUnder.
  TempDir capture;
};

void ExpectBanner(const PtyScreen& screen) {
  // rows counts from 0 and keeps the blanks at the end; RowTrimmed counts from 1, so rows[2] is
  // the row that RowTrimmed(3) reads.
  EXPECT_EQ(screen.rows[0], Padded(kTitleLine));
  EXPECT_EQ(screen.rows[1], Padded(std::string(73, '-')));
}

TEST_F(ProgramTest, WithoutAnArgumentShowsTheHelpScreen) {
  // The name fits the clean-up command's pattern "*.$$$", so a help run that removed such files
  // would fail the comparison at the end.
  WriteFile(root / "a.$$$", "");
  const std::set<std::string> before = FilesUnder(root.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
    const PtyScreen screen = Run(arguments);
    ExpectBanner(screen);
    const std::vector<std::string> fixed = {
        "But, we already knew that, didn't we?!?  ;-)",
        "",
        "USAGE:",
        "",
        "                    TALMERO Filename.Ext [RETURN]",
        "",
        "Where 'Filename.Ext'is the name of a configuration file.  For more information",
        "on how to set-up the configuration file, see the sample TALMERO.CFG included",
        "in the TALMERO.PAK distribution archive.",
        ""};
    EXPECT_EQ(screen.RowTrimmed(3), "");
    for (int row = 4; row <= 7; ++row) EXPECT_NE(screen.RowTrimmed(row), "") << row;
    EXPECT_EQ(screen.RowTrimmed(8), "");
    // Ten lines for rows 9 to 18: i = 0 is row 9 and i = 9 is row 18.
    for (size_t i = 0; i < fixed.size(); ++i) {
      EXPECT_EQ(screen.RowTrimmed(static_cast<int>(9 + i)), fixed[i]) << "row " << 9 + i;
    }
    for (int row = 19; row <= 25; ++row) EXPECT_EQ(screen.RowTrimmed(row), "") << row;
    EXPECT_EQ(screen.cursorRow, 23);
    EXPECT_EQ(screen.cursorColumn, 1);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.exitStatus, 0);
  }
  EXPECT_EQ(FilesUnder(root.path()), before);
}

TEST_F(ProgramTest, ConvertsEveryFileAndLogsEachOne) {
  Configure("; sample\r\nNEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n");
  WriteFile(root / "in/NEWS.SDA", "first\r\nsecond\r\nthird\r\n");
  WriteFile(root / "in/MSG00001.SDA", "one\r\ntwo");
  // The first file is large: converting it takes long enough for the screen to show it.
  std::string bulk;
  while (bulk.size() < (32u << 20)) bulk += std::string(60, 'b') + "\r\n";
  WriteFile(root / "in/bulletin.sda", "\r\nB2\r\n\r\nB4\r\n" + bulk + "\x1aignored");
  WriteFile(root / "in/notes.txt", "not an .SDA file");
  // The log below shows that bulletin.sda is taken first, so the snapshot at "Working on:" falls
  // while the large file is being converted.
  const PtyScreen screen = Run({"TALMERO.CFG"}, {}, "Working on:");

  // Only the first two lines change places; from the third on the order stays. In the bulletin the
  // blank first line and B2 swap, but the blank third line still comes before B4. The last line of
  // MSG00001 gains the line end it lacked, and nothing from the 0x1A on is copied.
  EXPECT_EQ(ReadFile(root / "out/NEWS.TXT"), "second\r\nfirst\r\nthird\r\n");
  EXPECT_EQ(ReadFile(root / "out/MSG00001.TXT"), "two\r\none\r\n");
  EXPECT_EQ(ReadFile(root / "out/BULLETIN.TXT"), "B2\r\n\r\n\r\nB4\r\n" + bulk);
  EXPECT_FALSE(Exists(root / "out/NOTES.TXT"));

  const std::string log = ReadFile(root / "ACT.LOG");
  // regex_match must cover the whole log: exactly three lines, in the order of the names and not
  // in the order the files were written above, with none for notes.txt.
  const std::regex lines(
      "\\+ \\d\\d [A-Z][a-z]{2} \\d\\d:\\d\\d:\\d\\d TALMERO Processing in\\\\bulletin\\.sda\r\n"
      "\\+ \\d\\d [A-Z][a-z]{2} \\d\\d:\\d\\d:\\d\\d TALMERO Processing in\\\\msg00001\\.sda\r\n"
      "\\+ \\d\\d [A-Z][a-z]{2} \\d\\d:\\d\\d:\\d\\d TALMERO Processing in\\\\news\\.sda\r\n");
  EXPECT_TRUE(std::regex_match(log, lines)) << log;

  ASSERT_TRUE(screen.snapshotTaken);
  EXPECT_EQ(screen.snapshot[2], Padded("Working. Please wait..."));
  EXPECT_EQ(screen.snapshot[3], Padded("Processing all .SDA files in IN\\"));
  EXPECT_EQ(screen.snapshot[4], Padded(""));
  EXPECT_EQ(screen.snapshot[5], Padded(""));
  EXPECT_TRUE(screen.snapshot[6].starts_with("    Working on: IN\\BULLETIN.SDA"));

  ExpectBanner(screen);
  // The row must be blank up to column 80: "Finished!!!!" drawn over "Working. Please wait..."
  // without clearing the rest would leave "ase wait..." behind it.
  EXPECT_EQ(screen.rows[2], Padded("Finished!!!!" + std::string(24, ' ')));
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(screen.RowTrimmed(row), "") << row;
  EXPECT_EQ(screen.cursorRow, 23);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_FALSE(testing::ExistsInAnyCase(root / "sdafile.doc"));
  EXPECT_FALSE(testing::ExistsInAnyCase(root / "temp.lst"));
  EXPECT_EQ(screen.exitStatus, 0);
}

TEST_F(ProgramTest, AnEmptyInboundDirectory) {
  Configure("NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n");
  // The file on disk is TALMERO.CFG: the name is found although its case differs.
  const PtyScreen screen = Run({"talmero.cfg"});
  ExpectBanner(screen);
  EXPECT_EQ(screen.rows[2], Padded("No .SDA files to process!" + std::string(11, ' ')));
  const std::string log = ReadFile(root / "ACT.LOG");
  EXPECT_TRUE(std::regex_match(
      log, std::regex("\\+ \\d\\d [A-Z][a-z]{2} \\d\\d:\\d\\d:\\d\\d TALMERO No \\.SDA files "
                      "to process\r\n")))
      << log;
  EXPECT_FALSE(testing::ExistsInAnyCase(root / "sdafile.doc"));
  EXPECT_EQ(screen.cursorRow, 23);
  EXPECT_EQ(screen.exitStatus, 0);
}

// The two rows that a missing configuration file and a missing interpreter share. From row 5 on
// they differ, so each test checks those rows itself.
void ExpectFileNotFoundScreen(const PtyScreen& screen) {
  ExpectBanner(screen);
  EXPECT_EQ(screen.RowTrimmed(3), "Can't find a file!!!");
  EXPECT_EQ(screen.RowTrimmed(4), "Are you SURE you're in the Opus Root Directory???");
}

TEST_F(ProgramTest, AMissingConfigurationFile) {
  const PtyScreen screen = Run({"NOSUCH.CFG"});
  ExpectFileNotFoundScreen(screen);
  // Nothing matched "*.$$$": the clean-up command says so from row 5.
  EXPECT_EQ(screen.RowTrimmed(5), "File not found");
  EXPECT_EQ(screen.RowTrimmed(6), "TALMERO    <------ Try this for a help screen.");
  EXPECT_EQ(screen.RowTrimmed(7), "");
  // Standard error is the terminal: the cause follows the hand-back on row 23, the error
  // screen's own print position, and the shell's prompt comes on row 24.
  EXPECT_EQ(screen.RowTrimmed(23), "talmero: cannot open NOSUCH.CFG: No such file or directory");
  EXPECT_EQ(screen.cursorRow, 24);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.exitStatus, 1);
}

TEST_F(ProgramTest, AOneLineSdaFile) {
  Configure("NEWDIR in\r\nOUTDIR out\r\n");
  WriteFile(root / "in/SHORT.SDA", "only line\r\n");
  const PtyScreen screen = Run({"TALMERO.CFG"});
  ExpectBanner(screen);
  EXPECT_EQ(screen.RowTrimmed(3), "What the heck WAS that error, Bud?");
  EXPECT_EQ(screen.RowTrimmed(4), "");
  // The clean-up command's report lands on row 5, over the start of the contact line.
  EXPECT_EQ(screen.RowTrimmed(5), std::string("File not found ") + kMaintainerName + " (at " +
                                      kMaintainerNode + ") for help.");
  EXPECT_EQ(ReadFile(root / "out/SHORT.TXT"), "");
  EXPECT_TRUE(testing::ExistsInAnyCase(root / "sdafile.doc"));
  EXPECT_EQ(screen.RowTrimmed(23), "talmero: cannot read in/SHORT.SDA: Fewer than two lines");
  EXPECT_EQ(screen.cursorRow, 24);
  EXPECT_EQ(screen.exitStatus, 1);
}

TEST_F(ProgramTest, AMissingInterpreterEndsWithTheFallbackMessage) {
  Configure("NEWDIR in\r\nOUTDIR out\r\n");
  const PtyScreen screen = Run({"TALMERO.CFG"}, {"COMSPEC=" + (root / "MISSING.EXE")});
  ExpectFileNotFoundScreen(screen);
  EXPECT_EQ(screen.RowTrimmed(5), "");
  EXPECT_TRUE(screen.RowTrimmed(6).starts_with("Error 53  at pgm-ctr: 7 ")) << screen.rows[5];
  // The fallback end leaves the cursor inside row 6: the cause takes the blank row below (and
  // the one after it, where it is longer than a row).
  const std::string cause =
      "talmero: cannot run " + (root / "MISSING.EXE") + ": No such file or directory";
  const int causeRows = static_cast<int>(cause.size() + 79) / 80;
  std::string shownCause;
  for (int row = 7; row < 7 + causeRows; ++row) shownCause += screen.rows[row - 1];
  EXPECT_EQ(testing::Trimmed(shownCause), cause);
  EXPECT_EQ(screen.cursorRow, 7 + causeRows);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.exitStatus, 1);
}

}  // namespace
}  // namespace talmero
