#pragma once

#include <termios.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "screen/cp437.h"
#include "screen/screen_model.h"

namespace talmero {

// The controlling terminal, driven through terminfo, every capability sent through tputs so
// that its padding is honoured. A terminal that can position its cursor and has 80 columns
// and 24 rows or more shows the model on its rows 1 to 25 (1 to 24 on a terminal of 24
// rows, where row 25 only ever holds the line being written), sending only what changed; a
// scroll of the model is a terminal scroll. Any other terminal is written to as a teletype:
// the lines one after another, CR, LF, BS and BEL doing what they do in the model. This is the
// only code that writes to the terminal.
class Terminal {
 public:
  // The controlling terminal, or nullptr when the process has none.
  static std::unique_ptr<Terminal> OpenControlling();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // True when lines are written one after another instead of being positioned.
  bool lineMode() const { return lineMode_; }

  // Brings the terminal up to date with the model (positioning terminals).
  void Show(ScreenModel& model);
  // Writes teletype bytes as they come (line-mode terminals).
  void Teletype(std::string_view bytes);
  // Gives the terminal back for good or for a while: the whole terminal scrolls again, the
  // cursor is visible and stands on the row below the model's last text (at the model's
  // cursor when `atCursor`), and the terminal's modes are as they were found.
  void GiveBack(const ScreenModel& model, bool atCursor);
  // Takes the terminal again after it was given back, and measures it anew (it may have
  // been resized meanwhile); the next Show paints every cell.
  void TakeAgain();

 private:
  explicit Terminal(int descriptor);
  void Setup();
  void Measure();
  void EnterMode();
  void Put(const char* capability);
  void MoveTo(Position position);
  void SendScroll(int bottomRow);
  void SendRow(const ScreenModel& model, int row);
  void Send();

  int descriptor_;
  GlyphTable glyphs_;
  bool lineMode_ = true;
  bool canPosition_ = false;
  int lines_ = 25;      // the terminal's own size
  int shownRows_ = 25;  // the model rows it shows: 25, or 24 on a terminal of 24 rows
  const char* cursorAddress_ = nullptr;
  const char* scrollRegion_ = nullptr;
  const char* scrollForward_ = nullptr;
  const char* hideCursor_ = nullptr;
  const char* showCursor_ = nullptr;
  const char* clear_ = nullptr;
  const char* bell_ = nullptr;
  termios found_{};
  bool haveModes_ = false;

  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  bool painted_ = false;
  Position at_;
  bool atKnown_ = false;
  int regionBottom_ = 0;
  bool cursorShown_ = true;
  bool atLineStart_ = true;  // line mode: the last byte written ended a line
  std::string out_;
};

}  // namespace talmero
