#pragma once

#include <array>
#include <cstddef>
#include <string>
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

// Bytes for a text stream (standard error) in the character set of the current locale
// (LC_CTYPE; `glyphs` made for its codeset): a sequence that forms a printable character
// there passes as it is (a host path, the host's words); every other byte, a control byte
// among them, becomes its code page 437 glyph from `glyphs`, or "?".
std::string InLocale(std::string_view bytes, const GlyphTable& glyphs);

}  // namespace talmero
