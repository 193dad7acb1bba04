#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "screen/cp437.h"
#include "screen/screen_model.h"

namespace talmero {

// The controlling terminal, driven through terminfo. It shows a ScreenModel on rows 1-25 and
// columns 1-80 and sends only what changed since the last Show; a scroll of the model is a
// terminal scroll. A terminal that cannot position its cursor gets the teletype lines one
// after another instead. This is the only code that writes to the terminal.
class Terminal {
 public:
  // The controlling terminal, or nullptr when the process has none (or it cannot be used).
  // Installs handlers that give the cursor back on SIGINT, SIGTERM and SIGHUP.
  static std::unique_ptr<Terminal> OpenControlling();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // True when lines are written one after another instead of being positioned.
  bool lineMode() const { return lineMode_; }

  // Brings the terminal up to date with the model (positioning terminals).
  void Show(ScreenModel& model);
  // Writes teletype bytes as they come (line-mode terminals): CR and LF pass, every other
  // byte but bell and backspace goes as its glyph.
  void Teletype(std::string_view bytes);
  // Puts back the full scroll region and the cursor as found at start.
  void Restore(const ScreenModel& model);

 private:
  Terminal(int descriptor, bool utf8);
  bool Setup();
  void MoveTo(Position position);
  void SendScroll(int bottomRow);
  void SendRow(const ScreenModel& model, int row);
  void Send();

  int descriptor_;
  GlyphTable glyphs_;
  bool lineMode_ = false;
  int lines_ = 25;
  const char* cursorAddress_ = nullptr;
  const char* scrollRegion_ = nullptr;
  const char* scrollForward_ = nullptr;
  const char* hideCursor_ = nullptr;
  const char* showCursor_ = nullptr;
  const char* clear_ = nullptr;
  const char* bell_ = nullptr;

  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  bool painted_ = false;
  Position at_;
  bool atKnown_ = false;
  int regionBottom_ = 0;
  bool cursorShown_ = true;
  std::string out_;
};

}  // namespace talmero
