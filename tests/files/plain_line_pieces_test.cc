#include "files/plain_line_pieces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files/line_reader.h"

namespace talmero {
namespace {

// The line starts that plain lines lead to from `start`, walked one line at a time: a text of
// at most 255 characters without CR or LF, then CR LF, then a byte before `limit` that is no LF.
std::set<const char*> PlainLineStarts(const char* start, const char* limit) {
  std::set<const char*> starts = {start};
  for (const char* at = start;;) {
    const char* end = at;
    while (end < limit && *end != '\r' && *end != '\n') ++end;
    if (end - at > static_cast<std::ptrdiff_t>(LineReader::kMaxLine) || limit - end < 3 ||
        end[0] != '\r' || end[1] != '\n' || end[2] == '\n') {
      return starts;
    }
    at = end + 2;
    starts.insert(at);
  }
}

std::string Line(size_t length) {
  return std::string(length, static_cast<char>('a' + length % 26)) + "\r\n";
}

TEST(PlainLinePiecesTest, EveryWayStopsAtALineThatPlainLinesLeadTo) {
  const std::vector<PieceWay> ways = PieceWays();
  if (ways.empty()) GTEST_SKIP() << "this build takes no pieces";
  // Lines whose ends fall on both sides of every 64-byte and 128-byte boundary, lines of 255
  // characters that run through several pieces, and one of 256.
  std::string plain;
  for (size_t length : {62, 63, 64, 65, 0, 126, 127, 128, 1, 254, 255, 61, 255, 60, 256, 3}) {
    plain += Line(length);
  }
  plain += Line(20) + Line(30);
  const std::vector<std::string> disturbances = {"",     "\n",       "\r",   "\r\n\n",
                                                 "\n\r", "\r\n\r\n", "\x1a", Line(300)};
  for (const std::string& disturbance : disturbances) {
    for (size_t place = 0; place <= plain.size(); ++place) {
      const std::string text = plain.substr(0, place) + disturbance + plain.substr(place);
      // Each line start among the first pieces once, so that the pieces lie differently.
      for (size_t from = 0; from < 400 && from < text.size(); ++from) {
        if (from > 0 && text[from - 1] != '\n') continue;
        const char* const start = text.data() + from;
        const char* const limit = text.data() + text.size();
        const std::set<const char*> starts = PlainLineStarts(start, limit);
        for (const PieceWay& way : ways) {
          const char* const stop = way.skip(start, limit);
          ASSERT_TRUE(starts.contains(stop))
              << way.name << ": " << ::testing::PrintToString(disturbance) << " at " << place
              << ", from " << from << ", stops at " << stop - text.data();
          if (disturbance.empty()) {
            // Only the last pieces, which have no byte behind them, are left, and the line
            // that runs into them, and the line of 256 with what runs into it.
            EXPECT_TRUE(limit - stop < 300 || stop - text.data() > 1000) << way.name;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace talmero
