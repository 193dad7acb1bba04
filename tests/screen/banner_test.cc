/*
 * Runs the banner and the help text on a screen and reads the result back from its model, row by
 * row. Both leave the cursor on the row below their last line, where the next output goes on, so
 * the tests pin the cursor as well as the text.
 */
#include "screen/banner.h"

#include <gtest/gtest.h>

#include "screen/maintainer.h"
#include "support/screen_rows.h"

namespace talmero {
namespace {

// Leading blanks have to survive the trimming, as the indented usage line on row 13 is compared
// with them.
std::string Trimmed(const ScreenModel& model, int row) {
  return testing::Trimmed(model.RowText(row));
}

TEST(BannerTest, BannerIsWrittenOnABlankScreenFromTheTop) {
  Screen screen;
  screen.InitScreen(false);
  // Thirty lines scroll a 25-row screen, so old text is left above and the cursor is at the
  // bottom. The banner passes only if it both clears the screen and homes the cursor.
  for (int i = 0; i < 30; ++i) screen.SayLine("something that was there before");
  ShowBanner(screen);
  EXPECT_EQ(Trimmed(screen.model(), 1), kTitleLine);
  EXPECT_EQ(screen.model().RowText(2), std::string(73, '-') + std::string(7, ' '));
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(Trimmed(screen.model(), row), "") << row;
  EXPECT_EQ(screen.model().cursor(), (Position{3, 1}));
  EXPECT_EQ(screen.model().printPosition(), (Position{1, 1}));
}

TEST(BannerTest, TitleLineIsAsLongAsTheRule) {
  const std::string title = kTitleLine;
  // 73 is also the number of dashes expected on row 2, so a changed title needs a changed rule.
  EXPECT_EQ(title.size(), 73u);
  EXPECT_TRUE(title.starts_with("TALMERO.EXE"));
  EXPECT_TRUE(title.ends_with("Version 1.00"));
  EXPECT_NE(title.find(kMaintainerName), std::string::npos);
  EXPECT_NE(title.find(kMaintainerNode), std::string::npos);
}

TEST(BannerTest, HelpScreenFillsRowsOneTo18) {
  Screen screen;
  screen.InitScreen(false);
  ShowHelp(screen);
  const ScreenModel& model = screen.model();
  for (int row : {3, 8, 10, 12, 14, 18}) EXPECT_EQ(Trimmed(model, row), "") << row;
  for (int row = 4; row <= 7; ++row) {
    EXPECT_FALSE(Trimmed(model, row).empty()) << row;
    EXPECT_LE(Trimmed(model, row).size(), 78u) << row;
  }
  EXPECT_EQ(Trimmed(model, 9), "But, we already knew that, didn't we?!?  ;-)");
  EXPECT_EQ(Trimmed(model, 11), "USAGE:");
  EXPECT_EQ(Trimmed(model, 13), "                    TALMERO Filename.Ext [RETURN]");
  EXPECT_EQ(Trimmed(model, 15),
            "Where 'Filename.Ext'is the name of a configuration file.  For more information");
  EXPECT_EQ(Trimmed(model, 16),
            "on how to set-up the configuration file, see the sample TALMERO.CFG included");
  EXPECT_EQ(Trimmed(model, 17), "in the TALMERO.PAK distribution archive.");
  for (int row = 19; row <= 25; ++row) EXPECT_EQ(Trimmed(model, row), "") << row;
  EXPECT_EQ(model.cursor(), (Position{19, 1}));
}

}  // namespace
}  // namespace talmero
