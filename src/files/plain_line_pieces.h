#pragma once

#include <vector>

namespace talmero {

// Where the plain lines from `lineStart` (a line's start) end, taken in pieces of 64 bytes (128
// with AVX2) while the byte behind a piece lies before `limit`: in each piece every CR has its
// LF right behind it and every LF its CR right before it (each byte is compared with the one
// behind it, the piece's last with the next piece's first), so that no LF follows a line end,
// and a line ends within 255 characters. Returns the start of the first line not taken, `lineStart`
// itself where the build has no vector instructions; the line that ends a piece which fails, and
// every line after it, are left for a line-by-line look. Takes the fastest way of those below
// that the processor runs.
const char* SkipPlainLinesInPieces(const char* lineStart, const char* limit);

// One way of taking the pieces, by the instructions that it compares them with.
struct PieceWay {
  const char* name;  // "SSE2", "AVX2"
  const char* (*skip)(const char* lineStart, const char* limit);
};

// The ways that this build has and this processor runs, the fastest first; each takes the
// same pieces. None where the build has no vector instructions.
std::vector<PieceWay> PieceWays();

}  // namespace talmero
