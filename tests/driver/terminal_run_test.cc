// The real program on the terminals that operators meet: terminfo types, sizes, character
// sets, signals, job control, and a run that waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/run_detached.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Converted;
using testing::HeldBoard;
using testing::MakeBoard;
using testing::PtyMoment;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::SdaName;
using testing::TempDir;
using testing::WriteFile;

const char* const kTitle = "TALMERO.EXE";
// Cursor addressing or a scroll region: what a teletype never sends.
const std::regex kPositioning("\x1b\\[[0-9;]*[Hfr]");

bool HaveTerminfo(const std::string& name) {
  for (const char* base : {"/usr/share/terminfo/", "/lib/terminfo/", "/etc/terminfo/"}) {
    if (testing::Exists(std::string(base) + name[0] + "/" + name)) return true;
  }
  return false;
}

// The three screens a run can end on: help, a run of three files, and the two error screens.
struct Ending {
  const char* name;
  std::vector<std::string> arguments;
  std::string configuration;
};
const std::vector<Ending> kEndings = {
    {"help", {}, ""},
    {"three files", {"TALMERO.CFG"}, "NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n"},
    {"a missing file", {"NOSUCH.CFG"}, ""},
    {"another failure", {"TALMERO.CFG"}, "NEWDIR in\r\nOUTDIR gone\r\n"},
};

PtyScreen RunEnding(const Ending& ending, PtyOptions options) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  WriteFile(root / "TALMERO.CFG", ending.configuration);
  options.workingDirectory = root.path();
  std::vector<std::string> arguments = ending.arguments;
  arguments.insert(arguments.begin(), TALMERO_PROGRAM);
  return RunUnderPty(arguments, options);
}

TEST(TerminalTypeTest, EveryEndingIsExactOnEveryTerminalType) {
  for (const Ending& ending : kEndings) {
    const PtyScreen reference = RunEnding(ending, {});  // TERM=xterm, checked cell for cell
    ASSERT_TRUE(reference.rows[0].starts_with(kTitle)) << ending.name;
    // A failure's cause line takes row 23, and the cursor the row below it.
    const int endRow = reference.exitStatus == 0 ? 23 : 24;
    ASSERT_EQ(reference.cursorRow, endRow) << ending.name;
    // The hand-back goes once: the cursor is shown once after it was last hidden.
    const size_t shownAgain = reference.sent.find("\x1b[?25h", reference.sent.rfind("\x1b[?25l"));
    ASSERT_NE(shownAgain, std::string::npos) << ending.name;
    EXPECT_EQ(reference.sent.find("\x1b[?25h", shownAgain + 1), std::string::npos) << ending.name;
    for (const char* type :
         {"xterm-256color", "vt100", "vt220", "screen", "tmux-256color", "linux"}) {
      if (!HaveTerminfo(type)) {
        ADD_FAILURE() << "no terminfo entry for " << type << " (scripts/deps.sh installs it)";
        continue;
      }
      PtyOptions options;
      options.environment = {std::string("TERM=") + type};
      const PtyScreen shown = RunEnding(ending, options);
      for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(shown.RowTrimmed(row), reference.RowTrimmed(row))
            << type << ", " << ending.name << ", row " << row;
      }
      EXPECT_EQ(shown.cursorRow, endRow) << type << ", " << ending.name;
      EXPECT_EQ(shown.cursorColumn, 1) << type << ", " << ending.name;
      EXPECT_TRUE(shown.cursorVisible) << type << ", " << ending.name;
      EXPECT_EQ(shown.sent.find("$<"), std::string::npos) << type << ": padding shown as text";
    }
  }
}

// The messages of a run, in the order they are shown, in a teletype's output.
void ExpectInOrder(const std::string& sent, const std::vector<std::string>& messages,
                   const std::string& what) {
  size_t at = 0;
  for (const std::string& message : messages) {
    const size_t found = sent.find(message, at);
    ASSERT_NE(found, std::string::npos)
        << what << ": \"" << message << "\" missing or out of order";
    at = found + message.size();
  }
}

TEST(TerminalTypeTest, ATerminalThatCannotPositionGetsATeletype) {
  for (const char* type : {"dumb", "no-such-terminal", ""}) {
    PtyOptions options;
    options.environment = {std::string("TERM=") + type};
    const PtyScreen shown = RunEnding(kEndings[1], options);
    EXPECT_EQ(shown.exitStatus, 0) << type;
    EXPECT_EQ(shown.sent.find('\x1b'), std::string::npos) << type << ": no escape sequences";
    ExpectInOrder(shown.sent,
                  {kTitle, "Working. Please wait...\r\n", "Processing all .SDA files in IN\\\r\n",
                   "    Working on: IN\\M0000000.SDA\r\n", "    Working on: IN\\M0000002.SDA\r\n",
                   kTitle, "Finished!!!!"},
                  type);
    // A bare LF stays a bare LF: the terminal is told not to add a CR to it.
    EXPECT_EQ(shown.sent.find("\r\r\n"), std::string::npos) << type;
  }
  // Backspace and bell do on a teletype what they do on the PC's screen.
  TempDir root;
  MakeBoard(root.path(), 0, 0);
  WriteFile(root / "TALMERO.CFG", "NEWDIR A\bB\aC\nD\r\n");
  PtyOptions options;
  options.workingDirectory = root.path();
  options.environment = {"TERM=dumb"};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_NE(shown.sent.find("files in A\bB\aC\nD\\\r\n"), std::string::npos) << shown.sent;
}

TEST(TerminalSizeTest, AResizedTerminalIsServedForItsNewSize) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  // The run waits for its turn while the window shrinks, so that it is bound to see it.
  HeldBoard other(root.path());
  PtyOptions options;
  options.workingDirectory = root.path();
  bool resized = false;
  options.whenShown = {{"Working. Please wait...", [&](const PtyMoment& moment) {
                          moment.resize(20, 60);  // too small: a teletype from now on
                          other.Release();
                          resized = true;
                        }}};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  ASSERT_TRUE(resized);
  EXPECT_EQ(shown.exitStatus, 0);
  // The cursor goes below the text once; everything after the wait is teletype lines.
  const size_t waited = shown.sent.find("Processing all .SDA files in");
  ASSERT_NE(waited, std::string::npos);
  const std::string after = shown.sent.substr(waited);
  EXPECT_FALSE(std::regex_search(after, kPositioning)) << after;
  ExpectInOrder(after,
                {"Processing all .SDA files in IN\\\r\n", "    Working on: IN\\M0000002.SDA",
                 kTitle, std::string(73, '-') + "\r\n", "Finished!!!!"},
                "after the resize");
}

TEST(TerminalSizeTest, On80x24EveryMessageIsShownAndTheEndIsExact) {
  TempDir root;
  MakeBoard(root.path(), 30, 3);
  // The last file takes a while, so that its line is due to be drawn while the run works on it.
  WriteFile(root / "in/M0000029.SDA", testing::Body(SdaName(29), 2000000));
  PtyOptions options;
  options.workingDirectory = root.path();
  options.rows = 24;
  options.snapshotWhenShown = "    Working on: IN\\M0000029.SDA";
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_TRUE(shown.snapshotTaken) << "the last file's line never appeared";
  EXPECT_TRUE(shown.rows[0].starts_with(kTitle));
  EXPECT_EQ(shown.RowTrimmed(3), "Finished!!!!");
  for (int row = 4; row <= 24; ++row) EXPECT_EQ(shown.RowTrimmed(row), "") << row;
  EXPECT_EQ(shown.cursorRow, 23);
  EXPECT_TRUE(shown.cursorVisible);
}

TEST(TerminalSizeTest, SmallerTerminalsGetEveryMessageInOrderAndNothingDrawnOver) {
  for (const auto& [rows, columns] : {std::pair{20, 80}, std::pair{20, 60}, std::pair{25, 79}}) {
    TempDir root;
    MakeBoard(root.path(), 3, 3);
    PtyOptions options;
    options.workingDirectory = root.path();
    options.rows = rows;
    options.columns = columns;
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    EXPECT_EQ(shown.exitStatus, 0) << size;
    EXPECT_FALSE(std::regex_search(shown.sent, kPositioning))
        << size << ": positioned, not a teletype";
    ExpectInOrder(shown.sent,
                  {kTitle, "Working. Please wait...", "Processing all .SDA files in IN\\",
                   "    Working on: IN\\M0000000.SDA", "    Working on: IN\\M0000001.SDA",
                   "    Working on: IN\\M0000002.SDA", kTitle, "Finished!!!!"},
                  size);
  }
  // The help screen's rule on 60 columns: written once, as a teletype writes it.
  PtyOptions options;
  options.rows = 20;
  options.columns = 60;
  const PtyScreen help = RunUnderPty({TALMERO_PROGRAM}, options);
  EXPECT_NE(help.sent.find(std::string(73, '-') + "\r\n"), std::string::npos);
}

TEST(CharacterSetTest, GlyphsGoOutInTheLocalesCharacterSet) {
  struct Case {
    const char* locale;
    bool utf8;
    std::string glyph;  // what the terminal is sent for code page 437's e acute
  };
  for (const Case& item : {Case{"C.UTF-8", true, "\u00e9"}, Case{"en_US.ISO-8859-1", false, "\xe9"},
                           Case{"C", false, "?"}}) {
    if (std::string(item.locale) == "en_US.ISO-8859-1" &&
        !std::filesystem::exists("/usr/lib/locale/en_US.iso88591")) {
      std::printf("skipped %s: the locale is not made (scripts/test.sh makes it as root)\n",
                  item.locale);
      continue;
    }
    TempDir root;
    MakeBoard(root.path(), 0, 0);
    WriteFile(root / "TALMERO.CFG", "NEWDIR caf\x82\r\n");
    PtyOptions options;
    options.workingDirectory = root.path();
    options.environment = {std::string("LANG=") + item.locale,
                           std::string("LC_ALL=") + item.locale};
    options.utf8 = item.utf8;
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_NE(shown.sent.find("Processing all .SDA files in CAF" + item.glyph), std::string::npos)
        << item.locale;
  }
}

TEST(WaitingTest, TheScreenIsUpToDateWhileTheRunWaits) {
  TempDir root;
  MakeBoard(root.path(), 2, 3);
  // Another run holds the board: this one waits for its turn.
  HeldBoard other(root.path());
  PtyOptions options;
  options.workingDirectory = root.path();
  bool shownWhileWaiting = false;
  options.whenShown = {{"Working. Please wait...", [&](const PtyMoment& moment) {
                          shownWhileWaiting = moment.rows[0].starts_with(kTitle);
                          other.Release();  // the other run ends
                        }}};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_TRUE(shownWhileWaiting);
  EXPECT_EQ(shown.RowTrimmed(3), "Finished!!!!");
}

TEST(WaitingTest, TheScreenIsUpToDateWhileTheKeyboardIsRead) {
  TempDir root;
  PtyOptions options;
  options.workingDirectory = root.path();
  bool asked = false;
  options.whenShown = {{"Working. Please wait...", [&](const PtyMoment& moment) {
                          asked = true;
                          // End of input: an empty file.
                          EXPECT_EQ(::write(moment.master, "\x04", 1), 1);
                        }}};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "KYBD:"}, options);
  EXPECT_TRUE(asked);
  EXPECT_EQ(shown.exitStatus, 0);
}

// Files of several read blocks each, so that a signal has writes to cut.
constexpr int kBigFiles = 400;
constexpr int kBigLines = 4000;

void ExpectOnlyWholeLines(const std::string& root) {
  int whole = 0;
  for (int i = 0; i < kBigFiles; ++i) {
    const std::string path = root + "/out/" + SdaName(i) + ".TXT";
    if (!testing::Exists(path)) continue;
    const std::string text = ReadFile(path);
    const std::string full = Converted(SdaName(i), kBigLines);
    if (text == full) ++whole;
    EXPECT_TRUE(full.starts_with(text)) << path;
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << path << " ends inside a line";
  }
  EXPECT_LT(whole, kBigFiles);
}

TEST(SignalTest, EachEndingSignalLeavesWholeLinesAndTheCursorBelowTheText) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    TempDir root;
    MakeBoard(root.path(), kBigFiles, kBigLines);
    PtyOptions options;
    options.workingDirectory = root.path();
    // Once some files are done: the screen may skip their lines while the run is busy.
    const std::string done = root / ("out/" + SdaName(3) + ".TXT");
    options.terminateWhen = [done] { return testing::Exists(done); };
    options.signal = signal;
    const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_EQ(shown.exitStatus, 128 + signal) << signal;
    EXPECT_TRUE(shown.cursorVisible) << signal;
    int lastText = 0;
    for (int row = 1; row <= 25; ++row) {
      if (!shown.RowTrimmed(row).empty()) lastText = row;
    }
    EXPECT_EQ(shown.cursorRow, std::min(lastText + 1, 25)) << signal;
    EXPECT_EQ(shown.cursorColumn, 1) << signal;
    ExpectOnlyWholeLines(root.path());
  }
}

TEST(SignalTest, WithoutATerminalEachEndingSignalLeavesWholeLines) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    TempDir root;
    MakeBoard(root.path(), kBigFiles, kBigLines);
    testing::DetachedRun run({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
    while (!testing::Exists(root / ("out/" + SdaName(3) + ".TXT"))) ::usleep(1000);
    ::kill(run.pid(), signal);
    EXPECT_EQ(run.Finish().exitStatus, 128 + signal) << signal;
    ExpectOnlyWholeLines(root.path());
  }
}

TEST(SignalTest, UnderNohupAHangUpChangesNothing) {
  TempDir root;
  MakeBoard(root.path(), 20, 3);
  HeldBoard other(root.path());
  PtyOptions options;
  options.workingDirectory = root.path();
  options.ignoredSignals = {SIGHUP};
  options.whenShown = {{"Working. Please wait...", [&](const PtyMoment& moment) {
                          ::kill(moment.child, SIGHUP);  // while it waits, and so listens
                          ::usleep(20000);
                          other.Release();
                        }}};
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.RowTrimmed(3), "Finished!!!!");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadFile(root / ("out/" + SdaName(i) + ".TXT")), Converted(SdaName(i), 3));
  }
}

TEST(SignalTest, CtrlZThenFgGivesTheTerminalBackAndRedrawsIt) {
  TempDir root;
  MakeBoard(root.path(), 30, 400);
  HeldBoard other(root.path());
  PtyOptions options;
  options.workingDirectory = root.path();
  options.start = testing::JobStart::kForegroundJob;       // a shell that can resume it
  options.terminateWhenShown = "Working. Please wait...";  // stopped while it waits its turn
  options.signal = SIGTSTP;
  bool visibleWhileStopped = false;
  int cursorRowWhileStopped = 0;
  int stops = 0;
  options.whenStopped = [&](const PtyMoment& moment) {
    ++stops;
    visibleWhileStopped = moment.cursorVisible;
    cursorRowWhileStopped = moment.cursorRow;
    moment.drawOver("\x1b[2J\x1b[20;1Hthe shell's own text meanwhile");  // the shell uses it
    other.Release();
    ::kill(moment.child, SIGCONT);
  };
  const PtyScreen shown = RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(visibleWhileStopped);
  // Below "Working. Please wait..." on row 3 and the note on row 4 that the run waits.
  EXPECT_EQ(cursorRowWhileStopped, 5);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_TRUE(shown.rows[0].starts_with(kTitle));
  EXPECT_EQ(shown.RowTrimmed(2), std::string(73, '-'));
  EXPECT_EQ(shown.RowTrimmed(3), "Finished!!!!");
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(shown.RowTrimmed(row), "") << row;
  EXPECT_EQ(shown.cursorRow, 23);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(ReadFile(root / ("out/" + SdaName(i) + ".TXT")), Converted(SdaName(i), 400)) << i;
  }
}

}  // namespace
}  // namespace talmero
