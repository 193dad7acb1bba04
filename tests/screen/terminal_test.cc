#include "screen/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>

#include "screen/cp437.h"
#include "screen/demo_sequence.h"
#include "screen/screen.h"
#include "screen/terminal_output.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"
#include "system/signals.h"

namespace talmero {
namespace {

using testing::PtyOptions;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::TempDir;

// What a terminal in UTF-8 shows for a model row: printable ASCII as it is, and the code
// page 437 glyphs of the few other bytes that the demo writes.
std::string Shown(const ScreenModel& model, int row) {
  const std::map<unsigned char, std::string> glyphs = {
      {0xC9, "\u2554"},  // box drawing: double down and right
      {0xCD, "\u2550"},  // double horizontal
      {0xBB, "\u2557"},  // double down and left
      {0x1B, "\u2190"},  // escape: leftwards arrow
  };
  std::string text;
  for (const Cell& cell : model.Row(row)) {
    if (auto glyph = glyphs.find(cell.byte); glyph != glyphs.end()) {
      text += glyph->second;
      continue;
    }
    EXPECT_TRUE(cell.byte >= 0x20 && cell.byte < 0x7F) << "row " << row;
    text += static_cast<char>(cell.byte);
  }
  return text;
}

TEST(TerminalTest, TheTerminalShowsWhatTheModelHolds) {
  TempDir dir;
  PtyOptions options;
  options.stdoutPath = dir / "stdout.txt";
  const testing::PtyScreen shown = RunUnderPty({TALMERO_SCREEN_DEMO}, options);
  ASSERT_EQ(shown.exitStatus, 0);

  Screen model;
  model.InitScreen(false);
  testing::DriveDemo(model);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(shown.rows[static_cast<size_t>(row - 1)], Shown(model.model(), row)) << "row " << row;
  }
  EXPECT_EQ(shown.cursorRow, 23);
  EXPECT_EQ(shown.cursorColumn, 1);
  EXPECT_EQ(model.model().cursor(), (Position{23, 1}));
  EXPECT_TRUE(shown.cursorVisible);
  EXPECT_EQ(ReadFile(dir / "stdout.txt"), "");
  // Six scrolls: the last line written is on row 24, its control byte shown as a glyph.
  EXPECT_EQ(shown.RowTrimmed(24), "Glyphs \u2554\u2550\u2557 and an escape \u2190[2J");
  EXPECT_EQ(shown.RowTrimmed(1), "line 7");
}

TEST(TerminalTest, ATerminalThatCannotPositionGetsTheLinesOneAfterAnother) {
  PtyOptions options;
  options.environment = {"TERM=dumb"};
  const testing::PtyScreen shown = RunUnderPty({TALMERO_SCREEN_DEMO}, options);
  ASSERT_EQ(shown.exitStatus, 0);
  // 30 lines written one after another on a 25-row terminal: the last ones are at the bottom,
  // the escape byte shown as its glyph, never obeyed.
  EXPECT_EQ(shown.RowTrimmed(24), "Glyphs \u2554\u2550\u2557 and an escape \u2190[2J");
  EXPECT_EQ(shown.RowTrimmed(23), "line 29");
  EXPECT_EQ(shown.RowTrimmed(1), "line 7");
}

// The signals a thread blocks, from the kernel's own account (SigBlk in /proc).
unsigned long long BlockedSignals(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

bool Blocks(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

// The watcher must never take a signal: the run waits with the ending signals blocked, and one
// that went to the watcher instead would leave the run's wait asleep.
TEST(ScreenWatcherTest, TheWatcherBlocksEverySignalAndTheRunNoneWhileItWorks) {
  PtyOptions options;
  options.inProcess = [] {
    signals::Install();
    Screen screen;
    screen.InitScreen();
    const std::string run = std::to_string(::getpid());
    int watchers = 0;
    bool watcherBlocksAll = true;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* task = ::readdir(tasks)) {
      const std::string name = task->d_name;
      if (name == "." || name == ".." || name == run) continue;
      ++watchers;
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
        watcherBlocksAll = watcherBlocksAll && Blocks(BlockedSignals(name), signal);
      }
    }
    ::closedir(tasks);
    const bool runBlocksNone = BlockedSignals(run) == 0;
    screen.RestoreScreen();
    return watchers == 1 && watcherBlocksAll && runBlocksNone ? 0 : 1 + watchers;
  };
  EXPECT_EQ(RunUnderPty({}, options).exitStatus, 0);
}

// After the hand-back at the end the terminal is the shell's: what the screen is still given is
// never drawn, by the run or by its watcher.
TEST(ScreenWatcherTest, NothingTakesTheTerminalAfterTheHandBack) {
  PtyOptions options;
  options.inProcess = [] {
    signals::Install();
    Screen screen;
    screen.InitScreen();
    screen.SayLine("before the hand-back");
    screen.RestoreScreen();
    screen.SayLine("after the hand-back");
    screen.BeforeBlocking();
    return 0;
  };
  const testing::PtyScreen shown = RunUnderPty({}, options);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.RowTrimmed(1), "before the hand-back");
  EXPECT_EQ(shown.sent.find("after"), std::string::npos);
  EXPECT_TRUE(shown.cursorVisible);
}

// A write that a signal interrupted, or that found the terminal full, leaves the bytes for the
// next try; only a failed write means a terminal that is gone.
int refusals = 0;
int refusal = 0;
ssize_t RefusesFirst(int descriptor, const void* bytes, size_t size) {
  if (refusals > 0) {
    --refusals;
    errno = refusal;
    return -1;
  }
  return ::write(descriptor, bytes, size);
}

TEST(TerminalOutputTest, AnInterruptedWriteIsNoTerminalThatIsGone) {
  struct Case {
    int error;
    bool gone;
  };
  for (const Case item : {Case{EINTR, false}, Case{EAGAIN, false}, Case{EIO, true}}) {
    std::array<int, 2> pipe{-1, -1};
    ASSERT_EQ(::pipe2(pipe.data(), O_NONBLOCK), 0);
    refusals = 1;
    refusal = item.error;
    TerminalOutput output(pipe[1], RefusesFirst);
    output.Send("first ");
    EXPECT_EQ(output.gone(), item.gone) << item.error;
    output.Flush();
    output.Send("second");
    std::array<char, 64> read{};
    const ssize_t got = ::read(pipe[0], read.data(), read.size());
    EXPECT_EQ(std::string(read.data(), static_cast<size_t>(std::max<ssize_t>(got, 0))),
              item.gone ? "" : "first second")
        << item.error;
    EXPECT_FALSE(output.queued()) << item.error;
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
}

// A terminal that refuses writes while `refusing` says so (full, as on a stalled link), and
// takes them otherwise.
bool refusing = false;
ssize_t RefusesWhileFull(int descriptor, const void* bytes, size_t size) {
  if (refusing) {
    errno = EAGAIN;
    return -1;
  }
  return ::write(descriptor, bytes, size);
}

// The terminal drains between the last frame (held back, bytes still queued) and the hand-back:
// the hand-back still brings the last frame, since what was sent is the terminal's own state,
// not its queue's.
TEST(TerminalTest, AFrameHeldBackIsDrawnAtTheHandBackAfterTheQueueDrained) {
  PtyOptions options;
  options.inProcess = [] {
    const std::unique_ptr<Terminal> terminal = Terminal::OpenControlling(RefusesWhileFull);
    if (!terminal) return 2;
    ScreenModel model;
    model.Teletype("first frame\r\n");
    terminal->Show(model);
    refusing = true;
    model.Teletype("second frame, queued\r\n");
    terminal->Show(model);  // refused: its bytes wait
    model.Teletype("the last frame\r\n");
    model.SetPrintPosition(23, 1);
    model.MoveCursorToPrintPosition();
    const bool drawn = terminal->Show(model);  // held back behind what waits
    refusing = false;                          // the terminal has read again
    terminal->GiveBackForGood(model, true);
    return drawn ? 3 : 0;
  };
  const testing::PtyScreen shown = RunUnderPty({}, options);
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.RowTrimmed(1), "first frame");
  EXPECT_EQ(shown.RowTrimmed(2), "second frame, queued");
  EXPECT_EQ(shown.RowTrimmed(3), "the last frame");
  EXPECT_EQ(shown.cursorRow, 23);
  EXPECT_TRUE(shown.cursorVisible);
}

TEST(GlyphTableTest, EachCharacterSetGetsItsOwnGlyphsAndNeverAControlCharacter) {
  struct Case {
    const char* codeset;
    unsigned char byte;
    std::string_view glyph;
  };
  for (const Case& item : {
           Case{"UTF-8", 0xC9, "\u2554"},  // box drawing
           Case{"UTF-8", 0x01, "\u263A"},  // smiling face
           Case{"UTF-8", 0x82, "\u00E9"},  // e acute
           Case{"UTF-8", 0x00, " "},
           Case{"ISO-8859-1", 0x82, "\xE9"},  // e acute, in Latin-1
           Case{"ISO-8859-1", 0xE1, "\xDF"},  // sharp s
           Case{"ISO-8859-1", 0xC9, "?"},     // no box drawing in Latin-1
           Case{"ISO-8859-1", 0x41, "A"},
           Case{"ANSI_X3.4-1968", 0x82, "?"},  // the C locale: ASCII only
           Case{"ANSI_X3.4-1968", 0x7E, "~"},
           Case{"ANSI_X3.4-1968", 0x1B, "?"},
       }) {
    EXPECT_EQ(GlyphTable(item.codeset)[item.byte], item.glyph)
        << item.codeset << " byte " << int{item.byte};
  }
  for (const char* codeset : {"UTF-8", "ISO-8859-1", "ANSI_X3.4-1968", "KOI8-R", "no such set"}) {
    const GlyphTable glyphs(codeset);
    for (int byte = 0; byte < 256; ++byte) {
      const std::string_view glyph = glyphs[static_cast<unsigned char>(byte)];
      ASSERT_FALSE(glyph.empty());
      for (char c : glyph) {
        const auto unit = static_cast<unsigned char>(c);
        EXPECT_FALSE(unit < 0x20 || unit == 0x7F) << codeset << " byte " << byte;
      }
    }
  }
}

}  // namespace
}  // namespace talmero
