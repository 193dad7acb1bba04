#include "files/plain_line_pieces.h"

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TALMERO_AVX2_PIECES 1
#endif

#include "files/line_reader.h"

namespace talmero {
namespace {

#if defined(__SSE2__)
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// The pieces of `kPiece` bytes taken so far, and the line that runs into the next: where it
// starts, and whether it ends within 255 characters. A line end belongs to the piece that
// holds its LF. Where a piece and the one before it both hold one, the lines that end in it
// are short (kPiece is at most 128): nothing is looked at, and where the last line starts is
// found once, at the end.
template <std::ptrdiff_t kPiece>
class PiecesTaken {
 public:
  explicit PiecesTaken(const char* lineStart) : lineStart_(lineStart) {}

  // Too little for a piece with the byte behind it, or an LF first, which would belong to the
  // line end before it.
  static bool NoneFrom(const char* lineStart, const char* limit) {
    return limit - lineStart <= kPiece || *lineStart == kLineFeed;
  }

  // Takes the next piece, whose CRs and LFs pair up; false, taking nothing, where the line
  // that runs into it comes to more than 255 characters.
  bool Take(const char* piece, bool holdsLineEnd) {
    if (holdsLineEnd && lineEndBefore_) {
      lastWithLineEnd_ = piece;
      return true;
    }
    constexpr std::ptrdiff_t kLongest = static_cast<std::ptrdiff_t>(LineReader::kMaxLine) + 1;
    const char* const lineEnd =
        holdsLineEnd ? static_cast<const char*>(std::memchr(piece, kLineFeed, kPiece))
                     : piece + kPiece;
    if (lineEnd - NextLineStart() > kLongest) return false;
    if (holdsLineEnd) lastWithLineEnd_ = piece;
    lineEndBefore_ = holdsLineEnd;
    return true;
  }

  // The start of the first line not taken.
  const char* NextLineStart() const {
    if (lastWithLineEnd_ == nullptr) return lineStart_;
    const char* at = lastWithLineEnd_ + kPiece;
    while (at[-1] != kLineFeed) --at;
    return at;
  }

 private:
  const char* lineStart_;
  const char* lastWithLineEnd_ = nullptr;  // the last piece taken that holds a line end
  bool lineEndBefore_ = true;              // the last piece taken holds one (or none is)
};

const char* SkipBySse2(const char* lineStart, const char* limit) {
  using Pieces = PiecesTaken<64>;
  if (Pieces::NoneFrom(lineStart, limit)) return lineStart;
  const __m128i carriageReturns = _mm_set1_epi8(kCarriageReturn);
  const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
  Pieces pieces(lineStart);
  for (const char* piece = lineStart; limit - piece > 64; piece += 64) {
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
    if (_mm_movemask_epi8(unpaired) != 0 ||
        !pieces.Take(piece, _mm_movemask_epi8(anyLineFeed) != 0)) {
      break;
    }
  }
  return pieces.NextLineStart();
}

#if defined(TALMERO_AVX2_PIECES)
// The same, 32 bytes at a time and 128 a piece, where the processor has AVX2: against the SSE2
// way alone, 8.2% of a run's user instructions less at 10,000 files of 40 lines and 52% on a
// 1 GiB file (bench/speed_paths.py, bench/plain/avx2-pieces.patch).
__attribute__((target("avx2"))) const char* SkipByAvx2(const char* lineStart, const char* limit) {
  using Pieces = PiecesTaken<128>;
  if (Pieces::NoneFrom(lineStart, limit)) return lineStart;
  const __m256i carriageReturns = _mm256_set1_epi8(kCarriageReturn);
  const __m256i lineFeeds = _mm256_set1_epi8(kLineFeed);
  Pieces pieces(lineStart);
  for (const char* piece = lineStart; limit - piece > 128; piece += 128) {
    const auto* const bytes = reinterpret_cast<const __m256i*>(piece);
    const auto* const behind = reinterpret_cast<const __m256i*>(piece + 1);
    __m256i unpaired = _mm256_setzero_si256();
    __m256i anyLineFeed = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i) {
      const __m256i chunk = _mm256_loadu_si256(bytes + i);
      unpaired = _mm256_or_si256(
          unpaired, _mm256_xor_si256(_mm256_cmpeq_epi8(chunk, carriageReturns),
                                     _mm256_cmpeq_epi8(_mm256_loadu_si256(behind + i), lineFeeds)));
      anyLineFeed = _mm256_or_si256(anyLineFeed, _mm256_cmpeq_epi8(chunk, lineFeeds));
    }
    if (!_mm256_testz_si256(unpaired, unpaired) ||
        !pieces.Take(piece, !_mm256_testz_si256(anyLineFeed, anyLineFeed))) {
      break;
    }
  }
  return pieces.NextLineStart();
}
#endif  // TALMERO_AVX2_PIECES
#endif  // __SSE2__

}  // namespace

const char* SkipPlainLinesInPieces(const char* lineStart, const char* limit) {
#if defined(TALMERO_AVX2_PIECES)
  if (__builtin_cpu_supports("avx2")) return SkipByAvx2(lineStart, limit);
#endif
#if defined(__SSE2__)
  return SkipBySse2(lineStart, limit);
#else
  (void)limit;
  return lineStart;
#endif
}

std::vector<PieceWay> PieceWays() {
  std::vector<PieceWay> ways;
#if defined(TALMERO_AVX2_PIECES)
  if (__builtin_cpu_supports("avx2")) ways.push_back({"AVX2", SkipByAvx2});
#endif
#if defined(__SSE2__)
  ways.push_back({"SSE2", SkipBySse2});
#endif
  return ways;
}

}  // namespace talmero
