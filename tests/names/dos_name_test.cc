#include "names/dos_name.h"

#include <gtest/gtest.h>

namespace talmero {
namespace {

TEST(DosNameTest, ValidNames) {
  struct Case {
    const char* name;
    bool valid;
  };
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

TEST(DosNameTest, PatternsFollowTheEightDotThreeRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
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
    EXPECT_EQ(MatchesDosPattern(item.pattern, item.name), item.matches)
        << item.pattern << " against " << item.name;
  }
}

TEST(DosNameTest, CaseConversionTouchesAsciiLettersOnly) {
  EXPECT_EQ(UpperAscii("c:\\in\\news\xe4.sda"), "C:\\IN\\NEWS\xe4.SDA");
  EXPECT_EQ(LowerAscii("C:\\IN\\NEWS\xc4.SDA"), "c:\\in\\news\xc4.sda");
}

}  // namespace
}  // namespace talmero
