#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace talmero {

// What the terminal is sent for each cell byte: the glyph that the PC shows for it (code page
// 437) in the given character set ("UTF-8", "ISO-8859-1", ...), or "?" where the character
// set has no such glyph. No entry is a control character.
class GlyphTable {
 public:
  explicit GlyphTable(std::string_view codeset);
  std::string_view operator[](unsigned char byte) const {
    return std::string_view(glyphs_[byte].bytes.data(), glyphs_[byte].length);
  }

 private:
  struct Glyph {
    std::array<char, 4> bytes{};
    size_t length = 0;
  };
  std::array<Glyph, 256> glyphs_;
};

}  // namespace talmero
