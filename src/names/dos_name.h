#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmero {

// Case conversion of the ASCII letters only; every other byte stays as it is.
std::string UpperAscii(std::string_view text);

// True when the host name is a valid DOS 8.3 name: 1 to 8 characters, optionally a "." and
// 1 to 3 more, none of them a blank, a control character or one of "*+,./:;<=>?[\]|.
// "." and ".." are not names in this sense.
bool IsDosName(std::string_view name);

// IsDosName, and whether the name has small letters (which DOS sees as capitals): both in one
// look at each byte.
enum class DosNameCase { kNoDosName, kCapitals, kSmallLetters };
DosNameCase CaseOfDosName(std::string_view name);

// True when the text holds "*" or "?".
bool HasWildcards(std::string_view pattern);

// The 11-character form of a name or pattern (8 for the name, 3 for the extension, blank
// padded, letters in capitals, "*" filling its part with "?"). "." and ".." keep their dots.
std::string FcbForm(std::string_view name);

// A pattern taken into its 11-character form once, to match many names against it without
// building theirs: Matches(name) is true when the name matches the pattern under the DOS 8.3
// rules, without regard to case (every column of the pattern's form "?" or the name's own).
// The name must be a DOS name, "." or "..".
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  bool Matches(std::string_view name) const;

 private:
  static constexpr size_t kBase = 8;  // the name's part; the extension's 3 follow it
  // Whether `part` matches the columns from `first` to `end` of the form.
  bool PartMatches(std::string_view part, size_t first, size_t end) const;

  std::array<char, 11> form_;
  // The columns from the first to the last that is not "?": only these can fail a name.
  size_t firstFixed_ = 0;
  size_t endFixed_ = 0;
};

}  // namespace talmero
