#include "files/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors/run_error.h"
#include "files/plain_line_pieces.h"

namespace talmero {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kControlZ = 0x1A;

// Where the first CR or LF lies in `size` bytes, `size` when none does. Eight bytes at a
// time (sixteen where the processor compares them at once): a plain line is mostly
// letters, and one pass over it finds both. With the pieces of plain_line_pieces.h, this
// scanning saves 60% of a run's user instructions at 10,000 files of 40 lines and 95% on a
// 1 GiB file, against a loop over single bytes (bench/speed_paths.py).
size_t FirstLineEnd(const char* bytes, size_t size) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i carriageReturns = _mm_set1_epi8(kCarriageReturn);
  const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
  const auto firstIn16 = [&](size_t from) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturns), _mm_cmpeq_epi8(chunk, lineFeeds)));
    return found == 0 ? 16 : std::countr_zero(static_cast<unsigned>(found));
  };
  for (; at + 16 <= size; at += 16) {
    if (const int found = firstIn16(at); found < 16) return at + static_cast<size_t>(found);
  }
  // The last bytes in the 16 that end them, where there are that many: the bytes before them
  // hold neither.
  if (at < size && size >= 16) {
    const int found = firstIn16(size - 16);
    return found < 16 ? size - 16 + static_cast<size_t>(found) : size;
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

}  // namespace

// In pieces of at most 2 KiB: a longer copy is made with one string instruction, which on some
// processors runs twenty times slower when the target lies a few bytes past the source's place
// in a 4 KiB page, as a read block and the write that takes its lines from it can. Pieces this
// short are copied with vector moves, which do not care.
void AppendBlockBytes(std::string& out, std::string_view bytes) {
  constexpr size_t kPiece = 2048;
  out.reserve(out.size() + bytes.size());
  for (size_t done = 0; done < bytes.size(); done += kPiece) {
    out.append(bytes.substr(done, kPiece));
  }
}

LineReader::LineReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), block_(new char[kBlockSize]) {}

void LineReader::Restart() {
  beforeRead_ = {};
  next_ = 0;
  filled_ = 0;
  dataEnd_ = 0;
  physicalEnd_ = false;
  continuesAfterLineFeed_ = false;
}

int LineReader::PeekNextBlock() {
  // Short of the block's end, the data ends at a Ctrl-Z.
  if (next_ < filled_ || !ReadBlock()) return -1;
  return Peek();
}

bool LineReader::ReadBlock() {
  if (physicalEnd_) return false;
  if (source_->AtKnownEnd()) {
    physicalEnd_ = true;
    return false;
  }
  beforeRead_();
  next_ = 0;
  filled_ = source_->Read(block_.get(), kBlockSize);
  const void* controlZ = std::memchr(block_.get(), kControlZ, filled_);
  dataEnd_ =
      controlZ ? static_cast<size_t>(static_cast<const char*>(controlZ) - block_.get()) : filled_;
  physicalEnd_ = filled_ == 0;
  return !physicalEnd_;
}

bool LineReader::DataEndsInBlock() const { return dataEnd_ < filled_ || source_->AtKnownEnd(); }

void LineReader::SkipLineFeeds() {
  while (Peek() == kLineFeed) ++next_;
}

std::string LineReader::ReadLine() {
  std::string line;
  AppendLine(line);
  return line;
}

std::string_view LineReader::TakePlainLines() {
  if (continuesAfterLineFeed_ || next_ >= dataEnd_) return {};
  const char* const begin = block_.get() + next_;
  const char* const limit = block_.get() + dataEnd_;
  const char* at = SkipPlainLinesInPieces(begin, limit);
  for (;;) {
    // A line end must come within 255 characters, and the byte after its LF must be no LF
    // (which the line would take with it): where the LF ends the block's data, the next block
    // may hold one, unless the data ends there.
    const size_t room = std::min<size_t>(kMaxLine + 1, static_cast<size_t>(limit - at));
    const char* const lineEnd = at + FirstLineEnd(at, room);
    if (lineEnd == at + room || *lineEnd != kCarriageReturn || limit - lineEnd < 2 ||
        lineEnd[1] != kLineFeed) {
      break;
    }
    if (limit - lineEnd == 2 ? !DataEndsInBlock() : lineEnd[2] == kLineFeed) break;
    at = lineEnd + 2;
  }
  const std::string_view lines(begin, static_cast<size_t>(at - begin));
  next_ += lines.size();
  return lines;
}

void LineReader::AppendPlainLines(std::string& out) { AppendBlockBytes(out, TakePlainLines()); }

void LineReader::AppendLine(std::string& out) {
  if (AtEnd()) {
    throw RunError(ErrorNumber::kInputPastEnd,
                   ErrorContext(Place::kReadLine, "read", source_->name()));
  }
  const size_t begin = out.size();
  bool afterLineFeed = std::exchange(continuesAfterLineFeed_, false);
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
    // Take the run of ordinary bytes in one step: the block holds them contiguously, up to
    // its Ctrl-Z.
    const char* start = block_.get() + next_;
    const size_t room = std::min(kMaxLine - (out.size() - begin), dataEnd_ - next_);
    const void* carriageReturn = std::memchr(start, kCarriageReturn, room);
    const size_t run = carriageReturn ? static_cast<const char*>(carriageReturn) - start : room;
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
