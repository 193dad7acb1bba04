#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace talmero {

struct Cell {
  unsigned char byte = ' ';
  unsigned char attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// A screen position; rows 1-25 and columns 1-80.
struct Position {
  int row = 1;
  int column = 1;
  bool operator==(const Position&) const = default;
};

// A scroll of rows 1 to `bottomRow` up by one row, as the terminal has to repeat it.
struct Scroll {
  int bottomRow;
};

// The PC text screen: 25 rows of 80 cells, the screen cursor (where teletype output goes),
// the print position (set by positioning and clearing) and the cursor's visibility. It needs
// no terminal; a renderer shows it, using the scrolls it records.
class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr Cell kBlank{' ', 0x07};
  // One row's cells, column 1 first.
  using CellRow = std::array<Cell, kColumns>;

  // The teletype service: CR, LF (scrolling rows 1-25 on row 25), bell, backspace, and every
  // other byte shown with the cell's colour, wrapping after column 80.
  void Teletype(unsigned char byte);
  void Teletype(std::string_view bytes);

  void HomeCursor() { cursor_ = Position{}; }
  // Blanks every cell and sets the print position to row 1, column 1; the cursor stays.
  void ClearScreen();
  // Raises IllegalFunctionCall outside rows 1-25 or columns 1-80, leaving the position.
  void SetPrintPosition(int row, int column);
  void MoveCursorToPrintPosition() { cursor_ = printPosition_; }
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }
  // Stores the text at the print position without moving the cursor; CR and LF go to the
  // next row, and from row 24 or 25 rows 1-24 scroll instead.
  void WriteAtPrintPosition(std::string_view text);
  // Stores the text in the row from column 1 (cut at column 80) and blanks the rest of it,
  // moving neither the cursor nor the print position.
  void StoreRow(int row, std::string_view text);

  const Cell& At(int row, int column) const { return Row(row)[column - 1]; }
  const CellRow& Row(int row) const { return cells_[rowOrder_[row - 1]]; }
  // The 80 bytes of a row.
  std::string RowText(int row) const;
  Position cursor() const { return cursor_; }
  Position printPosition() const { return printPosition_; }
  bool cursorVisible() const { return cursorVisible_; }

  // Scrolls and bells since the last call, for the renderer.
  std::vector<Scroll> TakeScrolls();
  int TakeBells();
  // Forgets the scrolls and bells, keeping the room they took (a screen nobody renders).
  void ForgetScrollsAndBells();

 private:
  CellRow& MutableRow(int row) { return cells_[rowOrder_[row - 1]]; }
  // Stores the leading bytes that the teletype shows as they are, as far as the cursor's row
  // reaches, and moves the cursor behind them; the number of bytes stored (0 when the first
  // one is to be obeyed).
  size_t TeletypeShownRun(std::string_view bytes);
  void ScrollUp(int bottomRow);
  void TeletypeLineFeed();
  void PrintPositionNextRow();

  std::array<CellRow, kRows> cells_{};
  // The cells_ row shown as screen row r is cells_[rowOrder_[r - 1]]: a scroll moves these
  // indices instead of the cells. A permutation of 0 to 24 at all times.
  std::array<unsigned char, kRows> rowOrder_ = [] {
    std::array<unsigned char, kRows> order{};
    for (int row = 0; row < kRows; ++row) order[row] = static_cast<unsigned char>(row);
    return order;
  }();
  Position cursor_;
  Position printPosition_;
  bool cursorVisible_ = true;
  std::vector<Scroll> scrolls_;
  int bells_ = 0;
};

}  // namespace talmero
