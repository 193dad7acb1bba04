// Faults met by the real program: what it reports and what it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Converted;
using testing::Exists;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::SdaName;
using testing::TempDir;
using testing::WriteFile;

class FaultTest : public ::testing::Test {
 protected:
  void Board(int files, int lines, const std::string& logDir = "act.log") {
    testing::MakeBoard(root.path(), files, lines, logDir);
  }
  PtyScreen Run(PtyOptions options = {}) {
    options.workingDirectory = root.path();
    return RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  }
  void ExpectGeneralScreen(const PtyScreen& screen) {
    EXPECT_EQ(screen.RowTrimmed(3), "What the heck WAS that error, Bud?");
    // The cause from the error screen's row 23 on (a long one takes row 24 too), below the
    // hand-back; the cursor on the row after it.
    EXPECT_TRUE(screen.RowTrimmed(23).starts_with("talmero: cannot ")) << screen.RowTrimmed(23);
    EXPECT_GE(screen.cursorRow, 24);
    EXPECT_EQ(screen.cursorColumn, 1);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.exitStatus, 1);
  }
  std::vector<std::string> LogLines() {
    if (!Exists(root / "ACT.LOG")) return {};
    std::vector<std::string> lines = testing::LinesOf(ReadFile(root / "ACT.LOG"));
    if (!lines.empty() && lines.back().starts_with("(no line end)")) {
      ADD_FAILURE() << "a log line without its line end";
      lines.pop_back();
    }
    return lines;
  }
  TempDir root;
};

TEST_F(FaultTest, LogOnAFullDiskKeepsTheTxtFileOfThatEntry) {
  Board(1, 5);
  // The log has reached the file-size limit; the listing and the .TXT file are far below it.
  constexpr long kLimit = 4096;
  // 4094 filler characters plus CR LF make exactly 4096 bytes, so appending even one more byte
  // goes over the limit.
  WriteFile(root / "ACT.LOG", std::string(kLimit - 2, 'x') + "\r\n");
  PtyOptions options;
  options.fileSizeLimit = kLimit;
  const PtyScreen screen = Run(options);
  ExpectGeneralScreen(screen);
  EXPECT_EQ(ReadFile(root / "out/M0000000.TXT"), Converted("M0000000", 5));
  // An unchanged size shows that no part of the new log line got in and that the old content was
  // not cut.
  EXPECT_EQ(ReadFile(root / "ACT.LOG").size(), static_cast<size_t>(kLimit));
}

TEST_F(FaultTest, ReadOnlyTxtFileInTheWay) {
  Board(3, 4);
  WriteFile(root / "out/M0000001.TXT", "kept as it is\r\n");
  ::chmod((root / "out/M0000001.TXT").c_str(), 0444);
  ExpectGeneralScreen(Run());
  EXPECT_EQ(ReadFile(root / "out/M0000000.TXT"), Converted("M0000000", 4));
  EXPECT_EQ(ReadFile(root / "out/M0000001.TXT"), "kept as it is\r\n");
  EXPECT_FALSE(Exists(root / "out/M0000002.TXT"));
  // Only M0000000 may be logged: an entry whose .TXT file could not be written gets no line.
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(FaultTest, MissingOutputDirectory) {
  Board(2, 4);
  std::filesystem::remove(root / "out");
  ExpectGeneralScreen(Run());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(testing::ExistsInAnyCase(root / "sdafile.doc"));
}

TEST_F(FaultTest, ASdaFileThatVanishesAfterTheListing) {
  Board(3, 4);
  PtyOptions options;
  // COMSPEC selects the command interpreter, and the second variable hands it the path of the file
  // to lose. That is the middle one of three, so one conversion comes before the fault and one
  // must never start.
  options.environment = {std::string("COMSPEC=") + TALMERO_VANISHING_INTERPRETER,
                         "TALMERO_TEST_VANISH=" + (root / "in/M0000001.SDA")};
  const PtyScreen screen = Run(options);
  EXPECT_EQ(screen.RowTrimmed(3), "Can't find a file!!!");
  EXPECT_EQ(screen.exitStatus, 1);
  EXPECT_EQ(ReadFile(root / "out/M0000000.TXT"), Converted("M0000000", 4));
  EXPECT_FALSE(Exists(root / "out/M0000001.TXT"));
  EXPECT_FALSE(Exists(root / "out/M0000002.TXT"));
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(FaultTest, AOneLineFileInTheMiddleOfAThousand) {
  Board(1000, 6);
  WriteFile(root / "in/M0000500.SDA", "a single line\r\n");
  ExpectGeneralScreen(Run());
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(ReadFile(root / ("out/" + SdaName(i) + ".TXT")), Converted(SdaName(i), 6)) << i;
  }
  EXPECT_EQ(ReadFile(root / "out/M0000500.TXT"), "");
  for (int i = 501; i < 1000; ++i) ASSERT_FALSE(Exists(root / ("out/" + SdaName(i) + ".TXT"))) << i;
  const std::vector<std::string> log = LogLines();
  // Files 0 to 499 make 500 lines; the faulty file 500 adds none, so the last line names m0000499.
  ASSERT_EQ(log.size(), 500u);
  EXPECT_TRUE(log.back().ends_with("TALMERO Processing in\\m0000499.sda")) << log.back();
}

TEST_F(FaultTest, TerminatedInTheMiddleOfARun) {
  Board(3000, 40);
  PtyOptions options;
  // Once some files are done: the screen may skip their lines while the run is busy.
  const std::string done = root / "out/M0000003.TXT";
  options.terminateWhen = [done] { return Exists(done); };
  const PtyScreen screen = Run(options);
  // No signal is set in the options here, so this relies on SIGTERM being their default; the
  // status is 128 + 15 = 143.
  EXPECT_EQ(screen.exitStatus, 128 + SIGTERM);
  EXPECT_TRUE(screen.cursorVisible);

  int complete = 0;
  int partial = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string path = root / ("out/" + SdaName(i) + ".TXT");
    if (!Exists(path)) continue;
    const std::string text = ReadFile(path);
    const std::string whole = Converted(SdaName(i), 40);
    if (text == whole) {
      ++complete;
      continue;
    }
    ++partial;  // the one in progress: a prefix of whole lines
    EXPECT_TRUE(whole.starts_with(text)) << path;
    // An empty file is accepted because the signal can arrive after the file is created but before
    // any text reaches it.
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << path;
  }
  EXPECT_GE(complete, 1);
  // Fewer than 3000 whole files proves that the signal landed during the run and not after it.
  EXPECT_LT(complete, 3000);
  EXPECT_LE(partial, 1);
  for (const std::string& line : LogLines()) EXPECT_TRUE(line.starts_with("+ ")) << line;
}

TEST_F(FaultTest, InterruptAndHangUpGiveTheCursorBackToo) {
  Board(3000, 10);
  // Both signals use the same board, so the SIGHUP run starts among the files the interrupted one
  // left. The expected statuses are 130 and 129.
  for (int signal : {SIGINT, SIGHUP}) {
    PtyOptions options;
    options.terminateWhenShown = "Working on:";
    options.signal = signal;
    const PtyScreen screen = Run(options);
    EXPECT_EQ(screen.exitStatus, 128 + signal) << signal;
    EXPECT_TRUE(screen.cursorVisible) << signal;
  }
}

}  // namespace
}  // namespace talmero
