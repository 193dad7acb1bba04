#include "files/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors/run_error.h"

namespace talmero {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kControlZ = 0x1A;

// Where the first CR or LF lies in `size` bytes, `size` when none does. Eight bytes at a
// time (sixteen where the processor compares them at once): a plain line is mostly
// letters, and one pass over it finds both. With the 64-byte pieces below, this scanning
// saves 51% of a run's user instructions at 10,000 files of 40 lines and 85% on a 1 GiB
// file, against a loop over single bytes (bench/speed_paths.py).
size_t FirstLineEnd(const char* bytes, size_t size) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i carriageReturns = _mm_set1_epi8(kCarriageReturn);
  const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
  for (; at + 16 <= size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturns), _mm_cmpeq_epi8(chunk, lineFeeds)));
    if (found != 0) return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    // The lowest byte flagged is the lowest zero byte exactly (a borrow only runs upwards).
    const auto zeroBytes = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    for (; at + 8 <= size; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      const std::uint64_t found =
          zeroBytes(word ^ (kOnes * static_cast<unsigned char>(kCarriageReturn))) |
          zeroBytes(word ^ (kOnes * static_cast<unsigned char>(kLineFeed)));
      if (found != 0) return at + static_cast<size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; at < size; ++at) {
    if (bytes[at] == kCarriageReturn || bytes[at] == kLineFeed) return at;
  }
  return size;
}

#if defined(__SSE2__)
// The start of the line after the last LF of the 64 bytes at `piece`, which hold one.
const char* AfterLastLineFeed(const char* piece) {
  const char* at = piece + 64;
  while (at[-1] != kLineFeed) --at;
  return at;
}
#endif

// Where the plain lines from `lineStart` (a line's start) end, taken 64 bytes at a time while
// the byte behind those 64 lies before `limit`: in each piece every CR has its LF right behind
// it and every LF its CR right before it (each byte is compared with the one behind it, the
// piece's last with the next piece's first), so that no LF follows a line end, and a line ends
// within 255 characters. Returns the start of the first line not taken; the line that ends a
// piece which fails, and every line after it, are left for the line-by-line look. Where a
// piece and the one before it both hold a line end, its lines are short: nothing but the
// pairing is checked, and where the lines end is found once, at the end.
const char* SkipPlainLinesInPieces(const char* lineStart, const char* limit) {
#if defined(__SSE2__)
  constexpr std::ptrdiff_t kPiece = 64;
  constexpr std::ptrdiff_t kLongest = static_cast<std::ptrdiff_t>(LineReader::kMaxLine) + 1;
  const __m128i carriageReturns = _mm_set1_epi8(kCarriageReturn);
  const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
  // An LF that starts a line would belong to the line end before it.
  if (limit - lineStart <= kPiece || *lineStart == kLineFeed) return lineStart;
  const char* lastWithLineFeed = nullptr;  // the last piece taken that holds a line end
  bool lineFeedBefore = true;              // the piece before holds one (or this is the first)
  const auto openLineStart = [&] {
    return lastWithLineFeed ? AfterLastLineFeed(lastWithLineFeed) : lineStart;
  };
  for (const char* piece = lineStart; limit - piece > kPiece; piece += kPiece) {
    __m128i unpaired = _mm_setzero_si128();  // a CR without its LF, or an LF without its CR
    __m128i anyLineFeed = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      const char* const chunk = piece + 16 * i;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
      const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 1));
      unpaired = _mm_or_si128(unpaired, _mm_xor_si128(_mm_cmpeq_epi8(bytes, carriageReturns),
                                                      _mm_cmpeq_epi8(behind, lineFeeds)));
      anyLineFeed = _mm_or_si128(anyLineFeed, _mm_cmpeq_epi8(bytes, lineFeeds));
    }
    if (_mm_movemask_epi8(unpaired) != 0) break;
    const bool holdsLineFeed = _mm_movemask_epi8(anyLineFeed) != 0;
    if (!holdsLineFeed || !lineFeedBefore) {
      // A line may run through more than one piece: it must end within 255 characters.
      const char* const lineEnd =
          holdsLineFeed ? static_cast<const char*>(std::memchr(piece, kLineFeed, kPiece))
                        : piece + kPiece;
      if (lineEnd - openLineStart() > kLongest) break;
    }
    if (holdsLineFeed) lastWithLineFeed = piece;
    lineFeedBefore = holdsLineFeed;
  }
  return openLineStart();
#else
  (void)limit;
  return lineStart;
#endif
}

// Appends `size` bytes in pieces of at most 2 KiB. A longer copy is made with one string
// instruction, which on some processors runs twenty times slower when the target lies a few
// bytes past the source's place in a 4 KiB page, as a read block and the write that takes its
// lines from it can. Pieces this short are copied with vector moves, which do not care.
void AppendInPieces(std::string& out, const char* bytes, size_t size) {
  constexpr size_t kPiece = 2048;
  out.reserve(out.size() + size);
  for (size_t done = 0; done < size; done += kPiece) {
    out.append(bytes + done, std::min(kPiece, size - done));
  }
}

}  // namespace

LineReader::LineReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), block_(new char[kBlockSize]) {}

void LineReader::Restart() {
  beforeRead_ = nullptr;
  next_ = 0;
  filled_ = 0;
  dataEnd_ = 0;
  physicalEnd_ = false;
  continuesAfterLineFeed_ = false;
}

int LineReader::Peek() {
  if (next_ == filled_) {
    if (physicalEnd_) return -1;
    if (source_->AtKnownEnd()) {
      physicalEnd_ = true;
      return -1;
    }
    if (beforeRead_) beforeRead_();
    next_ = 0;
    filled_ = source_->Read(block_.get(), kBlockSize);
    if (filled_ == 0) {
      physicalEnd_ = true;
      return -1;
    }
    const void* controlZ = std::memchr(block_.get(), kControlZ, filled_);
    dataEnd_ =
        controlZ ? static_cast<size_t>(static_cast<const char*>(controlZ) - block_.get()) : filled_;
  }
  const char byte = block_[next_];
  return byte == kControlZ ? -1 : static_cast<unsigned char>(byte);
}

bool LineReader::AtEnd() { return Peek() < 0; }

void LineReader::SkipLineFeeds() {
  while (Peek() == kLineFeed) ++next_;
}

std::string LineReader::ReadLine() {
  std::string line;
  AppendLine(line);
  return line;
}

void LineReader::AppendPlainLines(std::string& out) {
  if (continuesAfterLineFeed_ || next_ >= dataEnd_) return;
  const char* const begin = block_.get() + next_;
  const char* const limit = block_.get() + dataEnd_;
  const char* at = SkipPlainLinesInPieces(begin, limit);
  for (;;) {
    // A line end must come within 255 characters, and the byte after its LF must be in the
    // block and be no LF (which the line would take with it).
    const size_t room = std::min<size_t>(kMaxLine + 1, static_cast<size_t>(limit - at));
    const char* const lineEnd = at + FirstLineEnd(at, room);
    if (lineEnd == at + room || *lineEnd != kCarriageReturn || limit - lineEnd < 3 ||
        lineEnd[1] != kLineFeed || lineEnd[2] == kLineFeed) {
      break;
    }
    at = lineEnd + 2;
  }
  AppendInPieces(out, begin, static_cast<size_t>(at - begin));
  next_ += static_cast<size_t>(at - begin);
}

void LineReader::AppendLine(std::string& out) {
  if (AtEnd()) {
    throw RunError(ErrorNumber::kInputPastEnd,
                   ErrorContext(Place::kReadLine, "read", source_->name()));
  }
  const size_t begin = out.size();
  bool afterLineFeed = continuesAfterLineFeed_;
  continuesAfterLineFeed_ = false;
  while (out.size() - begin < kMaxLine) {
    const int byte = Peek();
    if (byte < 0) return;
    if (byte == kCarriageReturn) {
      ++next_;
      if (!afterLineFeed) {
        SkipLineFeeds();
        return;
      }
      out += kCarriageReturn;
      afterLineFeed = false;
      continue;
    }
    // Take the run of ordinary bytes in one step: the block holds them contiguously.
    const char* start = block_.get() + next_;
    const size_t room = std::min(kMaxLine - (out.size() - begin), filled_ - next_);
    const void* carriageReturn = std::memchr(start, kCarriageReturn, room);
    size_t run = carriageReturn ? static_cast<const char*>(carriageReturn) - start : room;
    if (const void* controlZ = std::memchr(start, kControlZ, run)) {
      run = static_cast<const char*>(controlZ) - start;
    }
    out.append(start, run);
    next_ += run;
    afterLineFeed = out.back() == kLineFeed;
  }
  // A full piece: the line end right behind it belongs to it, unless the piece ends in an LF,
  // in which case that CR is an ordinary character of the next piece.
  if (Peek() == kCarriageReturn) {
    if (afterLineFeed) {
      continuesAfterLineFeed_ = true;
    } else {
      ++next_;
      SkipLineFeeds();
    }
  }
}

}  // namespace talmero
