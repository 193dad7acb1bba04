/*
 * Keeps the text screen in memory and changes it through two independent positions: teletype bytes
 * go in at the cursor, positioned text at the print position. Both reach the cells through the row
 * order and wrap as soon as column 80 is filled, so a stored column stays within 1 to 80. Both
 * scroll through ScrollUp, which also queues the scroll; bells are only counted. A renderer
 * collects the two by taking them, which resets them.
 */
#include "screen/screen_model.h"

#include <algorithm>
#include <utility>

#include "errors/run_error.h"

namespace talmero {
namespace {

constexpr unsigned char kBell = 7;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr size_t kMaxPendingScrolls = 64;
// Copied whole where a row is blanked: one copy instead of a store per cell.
constexpr ScreenModel::CellRow kBlankRow{};
static_assert(kBlankRow.back() == ScreenModel::kBlank);

// The bytes that the teletype service acts on instead of showing them.
bool IsObeyed(unsigned char byte) {
  return byte == kCarriageReturn || byte == kLineFeed || byte == kBell || byte == kBackspace;
}

}  // namespace

void ScreenModel::Teletype(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t used = TeletypeShownRun(bytes);
    // Zero means the front byte is one to obey; the single-byte overload handles it and counts as
    // one byte used, so every pass shortens the input.
    if (used == 0) {
      Teletype(static_cast<unsigned char>(bytes.front()));
      used = 1;
    }
    bytes.remove_prefix(used);
  }
}

size_t ScreenModel::TeletypeShownRun(std::string_view bytes) {
  const auto first = static_cast<size_t>(cursor_.column - 1);
  Cell* cell = MutableRow(cursor_.row).data() + first;
  const auto* const text = reinterpret_cast<const unsigned char*>(bytes.data());
  // The run stops at the row's end. With the cursor at column 79 and "ABC", first is 78 and two
  // bytes fit: A and B are stored, the column reaches 81 and wraps to 1 on the next row, and the
  // caller's next pass stores C there.
  const auto* const end = text + std::min(bytes.size(), kColumns - first);
  const auto* at = text;
  // Only the byte changes; the cell keeps its attribute, unlike in WriteAtPrintPosition.
  for (; at != end && !IsObeyed(*at); ++at, ++cell) cell->byte = *at;
  const auto count = static_cast<size_t>(at - text);
  if (count == 0) return 0;
  cursor_.column += static_cast<int>(count);
  if (cursor_.column > kColumns) {
    cursor_.column = 1;
    TeletypeLineFeed();
  }
  return count;
}

void ScreenModel::Teletype(unsigned char byte) {
  switch (byte) {
    case kCarriageReturn:
      cursor_.column = 1;
      return;
    case kLineFeed:
      TeletypeLineFeed();
      return;
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (cursor_.column > 1) --cursor_.column;
      return;
    default:
      MutableRow(cursor_.row)[cursor_.column - 1].byte = byte;
      if (++cursor_.column > kColumns) {
        cursor_.column = 1;
        TeletypeLineFeed();
      }
  }
}

void ScreenModel::TeletypeLineFeed() {
  if (cursor_.row < kRows) {
    ++cursor_.row;
  } else {
    ScrollUp(kRows);
  }
}

void ScreenModel::ScrollUp(int bottomRow) {
  // Row 1's cells, blanked, become the bottom row; the rows between move up a place.
  const unsigned char top = rowOrder_[0];
  // Rotates the first bottomRow indices, so they stay a permutation; the top one is saved first
  // because the move overwrites it. With 24 and the order 0 to 24, the result is 1 to 23, 0, 24:
  // row 25 stays put.
  std::move(rowOrder_.begin() + 1, rowOrder_.begin() + bottomRow, rowOrder_.begin());
  rowOrder_[bottomRow - 1] = top;
  cells_[top] = kBlankRow;
  // A renderer that has fallen far behind repaints instead; the list stays small.
  if (scrolls_.size() < kMaxPendingScrolls) scrolls_.push_back(Scroll{bottomRow});
}

void ScreenModel::ClearScreen() {
  printPosition_ = Position{};
  // Goes in storage order and leaves rowOrder_ alone, since blank rows look the same in any order.
  for (auto& row : cells_) row = kBlankRow;
}

void ScreenModel::SetPrintPosition(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, Place::kSetPrintPosition);
  }
  printPosition_ = Position{row, column};
}

void ScreenModel::PrintPositionNextRow() {
  printPosition_.column = 1;
  // Row 25 takes this branch too and ends on row 24.
  if (printPosition_.row >= kRows - 1) {
    ScrollUp(kRows - 1);
    printPosition_.row = kRows - 1;
  } else {
    ++printPosition_.row;
  }
}

void ScreenModel::WriteAtPrintPosition(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kCarriageReturn || byte == kLineFeed) {
      PrintPositionNextRow();
      continue;
    }
    MutableRow(printPosition_.row)[printPosition_.column - 1] = Cell{byte, 0x07};
    if (++printPosition_.column > kColumns) PrintPositionNextRow();
  }
}

void ScreenModel::StoreRow(int row, std::string_view text) {
  CellRow& cells = MutableRow(row);
  cells = kBlankRow;
  for (size_t column = 0; column < text.size() && column < cells.size(); ++column) {
    cells[column] = Cell{static_cast<unsigned char>(text[column]), kBlank.attribute};
  }
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (const Cell& cell : Row(row)) text += static_cast<char>(cell.byte);
  return text;
}

std::vector<Scroll> ScreenModel::TakeScrolls() {
  std::vector<Scroll> taken;
  // Hands over the list without copying and leaves scrolls_ empty.
  taken.swap(scrolls_);
  return taken;
}

int ScreenModel::TakeBells() { return std::exchange(bells_, 0); }

void ScreenModel::ForgetScrollsAndBells() {
  scrolls_.clear();
  bells_ = 0;
}

}  // namespace talmero
