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

}  // namespace

void ScreenModel::Teletype(std::string_view bytes) {
  for (char byte : bytes) Teletype(static_cast<unsigned char>(byte));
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
      cells_[cursor_.row - 1][cursor_.column - 1].byte = byte;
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
  std::move(cells_.begin() + 1, cells_.begin() + bottomRow, cells_.begin());
  cells_[bottomRow - 1].fill(kBlank);
  // A renderer that has fallen far behind repaints instead; the list stays small.
  if (scrolls_.size() < kMaxPendingScrolls) scrolls_.push_back(Scroll{bottomRow});
}

void ScreenModel::ClearScreen() {
  printPosition_ = Position{};
  for (auto& row : cells_) row.fill(kBlank);
}

void ScreenModel::SetPrintPosition(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, Place::kSetPrintPosition);
  }
  printPosition_ = Position{row, column};
}

void ScreenModel::PrintPositionNextRow() {
  printPosition_.column = 1;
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
    cells_[printPosition_.row - 1][printPosition_.column - 1] = Cell{byte, 0x07};
    if (++printPosition_.column > kColumns) PrintPositionNextRow();
  }
}

void ScreenModel::StoreRow(int row, std::string_view text) {
  auto& cells = cells_[row - 1];
  cells.fill(kBlank);
  for (size_t column = 0; column < text.size() && column < cells.size(); ++column) {
    cells[column] = Cell{static_cast<unsigned char>(text[column]), kBlank.attribute};
  }
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.byte);
  return text;
}

std::vector<Scroll> ScreenModel::TakeScrolls() {
  std::vector<Scroll> taken;
  taken.swap(scrolls_);
  return taken;
}

int ScreenModel::TakeBells() { return std::exchange(bells_, 0); }

}  // namespace talmero
