#include "names/dos_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmero {
namespace {

TEST(DosNameTest, ValidNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A valid name has one to eight characters, then optionally a dot and one to three more. So
  // 123456789.SDA fails by its ninth character and "NEWS." by its empty extension. Bytes above
  // 0x7f are allowed.
  for (const Case& item : std::initializer_list<Case>{
           {"NEWS.SDA", true},
           {"news.sda", true},
           {"MSG00001.SDA", true},
           {"README", true},
           {"A.B", true},
           {"X.$$$", true},
           {"123456789.SDA", false},
           {"NEWS.SDAX", false},
           {"a.b.c", false},
           {".hidden", false},
           {"NEWS.", false},
           {"my file.sda", false},
           {"plus+.sda", false},
           {"", false},
           {".", false},
           {"..", false},
           {"\x82T\xc9.SDA", true},
       }) {
    EXPECT_EQ(IsDosName(item.name), item.valid) << item.name;
  }
}

TEST(DosNameTest, DosNamesWithSmallLettersAreToldApart) {
  struct Case {
    const char* name;
    DosNameCase nameCase;
  };
  for (const Case& item : std::initializer_list<Case>{
           {"NEWS.SDA", DosNameCase::kCapitals},
           {"X.$$$", DosNameCase::kCapitals},
           {"{~}@`^_.!#", DosNameCase::kCapitals},     // the bytes around the letters
           {"\x82T\xc9.SDA", DosNameCase::kCapitals},  // letters of no case that DOS knows
           {"news.sda", DosNameCase::kSmallLetters},
           {"Mixed.Sda", DosNameCase::kSmallLetters},
           {"NEWS.SDa", DosNameCase::kSmallLetters},
           {"a", DosNameCase::kSmallLetters},
           {"z", DosNameCase::kSmallLetters},
           {"abcdefgh.xyz", DosNameCase::kSmallLetters},
           {"abcdefghi", DosNameCase::kNoDosName},
           {"news.sda.x", DosNameCase::kNoDosName},
           {"my file.sda", DosNameCase::kNoDosName},
           {"news.", DosNameCase::kNoDosName},
           {".sda", DosNameCase::kNoDosName},
           {"", DosNameCase::kNoDosName},
       }) {
    EXPECT_EQ(CaseOfDosName(item.name), item.nameCase) << item.name;
    EXPECT_EQ(IsDosName(item.name), item.nameCase != DosNameCase::kNoDosName) << item.name;
  }
}

TEST(DosNameTest, PatternsFollowTheEightDotThreeRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Name and extension are compared by column. N?WS.SDA does not take NWS.SDA, because "?" uses up
  // the W and the W of the pattern then meets the S. The entries "." and ".." are taken by *.*
  // although IsDosName refuses them.
  for (const Case& item : std::initializer_list<Case>{
           {"*.sda", "NEWS.SDA", true},
           {"*.sda", "news.sda", true},
           {"*.SDA", "NEWS.TXT", false},
           {"*.sda", "NEWS", false},
           {"*.$$$", "A.$$$", true},
           {"*.*", "README", true},
           {"*.*", ".", true},
           {"*.*", "..", true},
           {"*.sda", ".", false},
           {"N?WS.SDA", "NEWS.SDA", true},
           {"N?WS.SDA", "NWS.SDA", false},
           {"NEWS?.SDA", "NEWS.SDA", true},  // "?" matches the padding blank
           {"N*X.SDA", "NEWS.SDA", true},    // everything behind "*" is ignored
           {"NEWS.S*", "NEWS.SDA", true},
           {"NEWS", "NEWS", true},
           {"NEWS", "NEWS.SDA", false},
           {"LONGERNAME.SDA", "LONGERNA.SDA", true},  // a pattern is cut to 8.3 as well
       }) {
    EXPECT_EQ(DosPattern(item.pattern).Matches(item.name), item.matches)
        << item.pattern << " against " << item.name;
  }
}

// Both forms built and compared column by column, as a single match has always been made.
bool MatchesByForms(std::string_view pattern, std::string_view name) {
  const std::string wanted = FcbForm(pattern);
  const std::string have = FcbForm(name);
  // The loop runs over the pattern's form and reads the same column of the name's, so it relies on
  // both forms having the same width.
  for (size_t i = 0; i < wanted.size(); ++i) {
    // Only a "?" in the pattern is a wildcard.
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

TEST(DosNameTest, APatternTakenOnceMatchesEveryNameAsTheFormsDo) {
  // clang-format off
  const std::vector<std::string> patterns = {
      "*.*", "*.SDA", "*.sda", "*.S?A", "*.???", "*.", "*", "?", "???", "N?WS.*", "NEWS.S*",
      "N*X.SDA", "NEWS", "NEWS.SDA", "news.sda", "A?.B", "????????.???", "???.?", "ABCDEFGH.XYZ",
      "ABCDEFGH.XY", "LONGERNAME.SDA", ".", "..", "", "\x82T.*", "*.$$$", "?.?", "A", "*.??A",
      "???????X.*", "?*.*"};
  const std::vector<std::string> names = {
      "NEWS.SDA", "news.sda", "NEWS", "NEWS.SD", "NEWSX.SDA", "N.S", "A.B", "A", "AB.C", "X.SDA",
      "ABCDEFGH.XYZ", "ABCDEFGH.XY", "ABCDEFGH", "abcdefgX.x", "SDA", "X.$$$", "\x82T.SDA",
      "\x82t.sda", ".", "..", ""};
  // clang-format on
  for (const std::string& pattern : patterns) {
    // One DosPattern is used for all the names, so a match must leave nothing behind that changes
    // the next one.
    const DosPattern taken(pattern);
    for (const std::string& name : names) {
      EXPECT_EQ(taken.Matches(name), MatchesByForms(pattern, name))
          << pattern << " against " << name;
    }
  }
}

TEST(DosNameTest, CaseConversionTouchesAsciiLettersOnly) {
  // The byte 0xe4 is no ASCII letter and must come through unchanged, like the colon and the
  // backslashes.
  EXPECT_EQ(UpperAscii("c:\\in\\news\xe4.sda"), "C:\\IN\\NEWS\xe4.SDA");
}

}  // namespace
}  // namespace talmero
