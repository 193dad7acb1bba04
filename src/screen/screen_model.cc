#include "screen/screen_model.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Stores the 16 bytes at `text` in the cells' bytes, their attributes kept, and returns true;
// or returns false, storing nothing, when one of them lies below 14 (as every obeyed byte does).
bool StoreShownBlock(Cell* cells, const unsigned char* text) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, byte) == 0);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes);
  if (_mm_movemask_epi8(low) != 0) return false;
  auto* const at = reinterpret_cast<__m128i*>(cells);
  const __m128i attributes = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstCells = _mm_and_si128(_mm_loadu_si128(at), attributes);
  const __m128i lastCells = _mm_and_si128(_mm_loadu_si128(at + 1), attributes);
  _mm_storeu_si128(at, _mm_or_si128(firstCells, _mm_unpacklo_epi8(bytes, zero)));
  _mm_storeu_si128(at + 1, _mm_or_si128(lastCells, _mm_unpackhi_epi8(bytes, zero)));
  return true;
}
#endif

// Stores leading bytes of the `count` at `text` in the cells 16 at a time, while a block holds
// no byte below 14; the last block overlaps the one before where `count` is no multiple of 16.
// Returns how many are stored, every one of them shown; the rest is left to the loop over
// single bytes. The screen line of a converted file (31 bytes) takes two blocks: against that
// loop alone, 2.2% of the program's user instructions at 10,000 files of 40 lines (259 a file,
// bench/speed_paths.py).
size_t StoreShownBlocks(Cell* cells, const unsigned char* text, size_t count) {
#if defined(__SSE2__)
  size_t stored = 0;
  while (count >= 16 && stored < count) {
    const size_t block = std::min(stored, count - 16);
    if (!StoreShownBlock(cells + block, text + block)) break;
    stored = block + 16;
  }
  return stored;
#else
  (void)cells;
  (void)text;
  (void)count;
  return 0;
#endif
}

}  // namespace

void ScreenModel::Teletype(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t used = TeletypeShownRun(bytes);
    if (used == 0) {
      Teletype(static_cast<unsigned char>(bytes.front()));
      used = 1;
    }
    bytes.remove_prefix(used);
  }
}

size_t ScreenModel::TeletypeShownRun(std::string_view bytes) {
  const auto first = static_cast<size_t>(cursor_.column - 1);
  Cell* const cells = MutableRow(cursor_.row).data() + first;
  const auto* const text = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t room = std::min(bytes.size(), kColumns - first);
  size_t count = StoreShownBlocks(cells, text, room);
  for (; count < room && !IsObeyed(text[count]); ++count) cells[count].byte = text[count];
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
  std::move(rowOrder_.begin() + 1, rowOrder_.begin() + bottomRow, rowOrder_.begin());
  rowOrder_[bottomRow - 1] = top;
  cells_[top] = kBlankRow;
  // A renderer that has fallen far behind repaints instead; the list stays small.
  if (scrolls_.size() < kMaxPendingScrolls) scrolls_.push_back(Scroll{bottomRow});
}

void ScreenModel::ClearScreen() {
  printPosition_ = Position{};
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
  taken.swap(scrolls_);
  return taken;
}

int ScreenModel::TakeBells() { return std::exchange(bells_, 0); }

void ScreenModel::ForgetScrollsAndBells() {
  scrolls_.clear();
  bells_ = 0;
}

}  // namespace talmero
