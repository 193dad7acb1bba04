#pragma once

#include <termios.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "screen/cp437.h"
#include "screen/screen_model.h"
#include "screen/terminal_output.h"

namespace talmero {

// The controlling terminal, driven through terminfo, every capability sent through tputs so
// that its padding is honoured (none where the terminal has `xon`). A terminal that can
// position its cursor and has 80 columns and 24 rows or more shows the model on its rows 1 to
// 25 (1 to 24 on a terminal of 24 rows, where row 25 only ever holds the line being written),
// sending only what changed; a scroll of the model is a terminal scroll. Any other terminal is
// written to as a teletype: the lines one after another, CR, LF, BS and BEL doing what they do
// in the model. This is the only code that writes to the terminal.
//
// Nothing here ever waits for the terminal: bytes it does not take wait in a queue, and while
// they wait no new frame is made; the next one, once it has taken them, brings the newest
// screen (compared with what was queued). While the program is not the terminal's foreground
// job (started with `&`), it neither draws nor changes the terminal's modes; brought to the
// foreground, it paints the whole screen.
class Terminal {
 public:
  // The controlling terminal, or nullptr when the process has none. Its bytes are written
  // through `write` (write(2), or a test's stand-in that refuses some).
  static std::unique_ptr<Terminal> OpenControlling(TerminalOutput::WriteCall write = ::write);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // True when lines are written one after another instead of being positioned.
  bool lineMode() const { return lineMode_; }
  // For waiting until the terminal takes more (poll for POLLOUT).
  int descriptor() const { return descriptor_; }
  // True while bytes wait for the terminal to take them.
  bool queued() const { return output_.queued(); }
  // True when the last frame was held back because the program was not the foreground job.
  bool heldInBackground() const { return inBackground_; }
  // True when the program is the terminal's foreground job now.
  bool InForeground() const;

  // Brings the terminal up to date with the model (positioning terminals). False when the
  // frame is held back (bytes still queued, or the program in the background): it is due
  // again later. The model's scrolls and bells are taken either way.
  bool Show(ScreenModel& model);
  // Writes teletype bytes as they come (line-mode terminals); the model already holds them.
  // Lines that come while the terminal has not taken a backlog's worth are dropped whole.
  void Teletype(const ScreenModel& model, std::string_view bytes);
  // Writes what the terminal takes now of what waits.
  void Flush() { output_.Flush(); }
  // Gives the terminal back for a while: the whole terminal scrolls again, the cursor is
  // visible and stands on a row of its own below the model's last text (at the model's cursor
  // when `atCursor`), and the terminal's modes are as they were found. A frame that was held
  // back is drawn first: whether the last one was sent is known here, whatever the queue did
  // since. It never waits: when the terminal has not taken everything (a slow link, output
  // stopped with Ctrl-S), what it has not read is taken back, stopped output is restarted
  // (tcflow TCOOFF, then TCOON), and the emptied output queue gets the last screen and the
  // hand-back, written without blocking: a positioning terminal one full repaint, a teletype
  // the model's rows from row 1 to the cursor's row (blank rows after the last text left out,
  // trailing blanks removed); where the driver does not take that whole, the hand-back alone.
  // A `causeLine` (in the locale's character set already) follows the hand-back on a row of
  // its own: the cursor's row where it stands at column 1 of a blank row, else the first
  // blank row below it, the terminal scrolling one row where there is none; the cursor then
  // stands at column 1 of the row after it. A teletype gets it as one more line.
  // Nothing is done in the background or when the terminal was given back already.
  void GiveBack(ScreenModel& model, bool atCursor, std::string_view causeLine = {});
  // The same at the end of the run: the terminal is never taken again, and Show draws nothing.
  void GiveBackForGood(ScreenModel& model, bool atCursor, std::string_view causeLine = {}) {
    GiveBack(model, atCursor, causeLine);
    forGood_ = true;
  }
  // After a continuation or a resize: the terminal is measured anew (it may have another size)
  // and its modes set again (someone else may have used it) at the next frame it takes, or at
  // the hand-back, and that frame paints every cell. Nothing is sent now, nothing waiting is
  // dropped and output that the operator stopped stays stopped; the terminal stays taken.
  void MarkRepaintDue() { repaintDue_ = true; }

 private:
  Terminal(int descriptor, TerminalOutput::WriteCall write);
  void Setup();
  void Measure();
  void EnterMode();
  bool TakeIfForeground();
  void HoldBack(ScreenModel& model);
  void Remeasure(const ScreenModel& model);
  void Draw(ScreenModel& model);
  void Put(const char* capability);
  void MoveTo(Position position);
  void SendScroll(int bottomRow);
  void SendRow(const ScreenModel& model, int row);
  void SendTeletypeByte(char c);
  void PutScreenLines(const ScreenModel& model);
  void SendMissedLines(const ScreenModel& model);
  void SendGiveBackPosition(const ScreenModel& model, bool atCursor);
  void SendGiveBack(const ScreenModel& model, bool atCursor, std::string_view causeLine);
  void SendCauseLine(const ScreenModel& model, std::string_view causeLine);
  void SendRepaint(const ScreenModel& model);
  void SendLastScreenWhole(const ScreenModel& model, bool atCursor, std::string_view causeLine);
  void Send();

  int descriptor_;
  TerminalOutput output_;
  GlyphTable glyphs_;
  bool lineMode_ = true;
  bool canPosition_ = false;
  bool noPadding_ = false;  // the terminal has `xon`: it needs no padding
  int lines_ = 25;          // the terminal's own size
  int shownRows_ = 25;      // the model rows it shows: 25, or 24 on a terminal of 24 rows
  const char* cursorAddress_ = nullptr;
  const char* scrollRegion_ = nullptr;
  const char* scrollForward_ = nullptr;
  const char* hideCursor_ = nullptr;
  const char* showCursor_ = nullptr;
  const char* clear_ = nullptr;
  const char* bell_ = nullptr;
  termios found_{};
  bool haveModes_ = false;
  bool given_ = true;     // the terminal is not taken: never yet, given back, or in the background
  bool forGood_ = false;  // given back at the end of the run: never taken again
  bool inBackground_ = false;
  bool frameHeld_ = false;   // the last frame due was held back and not drawn since
  bool repaintDue_ = false;  // see MarkRepaintDue

  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  bool painted_ = false;
  Position at_;
  bool atKnown_ = false;
  int regionBottom_ = 0;  // 0: the whole terminal; -1: not known
  bool cursorShown_ = true;
  int heldBells_ = 0;
  bool atLineStart_ = true;    // line mode: the last byte sent ended a line
  bool dropping_ = false;      // line mode: the lines that come are dropped, the backlog is full
  bool missedLines_ = false;   // line mode: lines came while in the background
  bool linesDropped_ = false;  // line mode: lines were dropped since the screen was last sent
  std::string out_;
};

}  // namespace talmero
