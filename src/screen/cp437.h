#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace talmero {

// What the terminal is sent for each cell byte: the code page 437 glyph in UTF-8, or, for a
// terminal without UTF-8, the byte itself when it is printable ASCII and "?" otherwise. No
// entry is a control character.
class GlyphTable {
 public:
  explicit GlyphTable(bool utf8);
  std::string_view operator[](unsigned char byte) const {
    return std::string_view(glyphs_[byte].bytes.data(), glyphs_[byte].length);
  }

 private:
  struct Glyph {
    std::array<char, 3> bytes{};
    size_t length = 0;
  };
  std::array<Glyph, 256> glyphs_;
};

}  // namespace talmero
