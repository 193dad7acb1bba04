#include "screen/screen_model.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"

namespace talmero {
namespace {

std::string Padded(std::string text) {
  text.resize(ScreenModel::kColumns, ' ');
  return text;
}

void SayLine(ScreenModel& screen, std::string_view message) {
  screen.Teletype(message);
  screen.Teletype("\r\n");
}

void Banner(ScreenModel& screen) {
  screen.HomeCursor();
  screen.ClearScreen();
  SayLine(screen, "title");
  SayLine(screen, "-----");
}

TEST(ScreenModelTest, TheTwoPositionsAreApart) {
  ScreenModel screen;
  Banner(screen);
  screen.SetPrintPosition(5, 1);
  SayLine(screen, "Working. Please wait...");
  EXPECT_EQ(screen.RowText(3), Padded("Working. Please wait..."));
  SayLine(screen, "second");
  EXPECT_EQ(screen.RowText(4), Padded("second"));
  EXPECT_EQ(screen.printPosition(), (Position{5, 1}));
}

TEST(ScreenModelTest, ReleasingAtThePrintPositionMovesTheNextLineThere) {
  ScreenModel screen;
  Banner(screen);
  screen.SetPrintPosition(7, 1);
  screen.MoveCursorToPrintPosition();  // a command that writes nothing
  SayLine(screen, "    Working on: NEWS.SDA");
  EXPECT_EQ(screen.RowText(7), Padded("    Working on: NEWS.SDA"));
  for (int row = 3; row <= 6; ++row) EXPECT_EQ(screen.RowText(row), Padded("")) << row;
}

TEST(ScreenModelTest, LinesOfEightyCharactersWrapOnce) {
  ScreenModel screen;
  SayLine(screen, "above");
  SayLine(screen, "below");
  screen.HomeCursor();
  SayLine(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(2), Padded("below"));  // untouched
  EXPECT_EQ(screen.cursor(), (Position{3, 1}));
}

TEST(ScreenModelTest, ALineFeedOnRow25ScrollsTheWholeScreen) {
  ScreenModel screen;
  for (int row = 1; row <= 25; ++row) SayLine(screen, "row " + std::to_string(row));
  EXPECT_EQ(screen.RowText(1), Padded("row 2"));
  EXPECT_EQ(screen.RowText(24), Padded("row 25"));
  EXPECT_EQ(screen.RowText(25), Padded(""));
  EXPECT_EQ(screen.cursor(), (Position{25, 1}));
  SayLine(screen, "row 26");
  EXPECT_EQ(screen.RowText(24), Padded("row 26"));
}

TEST(ScreenModelTest, EmptyAndShortLinesLeaveWhatIsThere) {
  ScreenModel screen;
  SayLine(screen, "a long line of text");
  SayLine(screen, "kept");
  screen.HomeCursor();
  SayLine(screen, "short");
  SayLine(screen, "");
  EXPECT_EQ(screen.RowText(1), Padded("shortg line of text"));
  EXPECT_EQ(screen.RowText(2), Padded("kept"));
  EXPECT_EQ(screen.cursor(), (Position{3, 1}));
}

TEST(ScreenModelTest, ClearScreenBlanksButDoesNotMoveTheCursor) {
  ScreenModel screen;
  SayLine(screen, "one");
  SayLine(screen, "two");
  screen.SetPrintPosition(9, 4);
  screen.ClearScreen();
  EXPECT_EQ(screen.cursor(), (Position{3, 1}));
  EXPECT_EQ(screen.printPosition(), (Position{1, 1}));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.At(row, column), ScreenModel::kBlank);
    }
  }
}

TEST(ScreenModelTest, BackspaceBellAndControlBytes) {
  ScreenModel screen;
  screen.Teletype("ab\bX\a");
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "aX ");
  EXPECT_EQ(screen.TakeBells(), 1);
  screen.Teletype("\x1b\x01");
  EXPECT_EQ(screen.At(1, 3).byte, 0x1b);  // shown as a glyph, not obeyed
  screen.HomeCursor();
  screen.Teletype("\b");
  EXPECT_EQ(screen.cursor(), (Position{1, 1}));
}

TEST(ScreenModelTest, SetPrintPositionRefusesPositionsOffTheScreen) {
  ScreenModel screen;
  screen.SetPrintPosition(23, 1);
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-5, 200}}) {
    try {
      screen.SetPrintPosition(row, column);
      ADD_FAILURE() << row << "," << column;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::kIllegalFunctionCall);
    }
  }
  EXPECT_EQ(screen.printPosition(), (Position{23, 1}));
}

TEST(ScreenModelTest, WriteAtPrintPositionScrollsRowsOneTo24) {
  ScreenModel screen;
  for (int row = 1; row <= 25; ++row) {
    screen.HomeCursor();
    for (int i = 1; i < row; ++i) screen.Teletype("\n");
    // Appended rather than `"r" + ...`, which g++ 12 at -O3 warns about wrongly (-Wrestrict).
    std::string label = "r";
    label += std::to_string(row);
    screen.Teletype(label);
  }
  screen.SetPrintPosition(5, 1);
  screen.WriteAtPrintPosition("\rError 53  at pgm-ctr: 7 ");
  EXPECT_EQ(screen.RowText(6), Padded("Error 53  at pgm-ctr: 7 "));
  EXPECT_EQ(screen.printPosition(), (Position{6, 25}));

  screen.SetPrintPosition(24, 1);
  screen.WriteAtPrintPosition("\nlast");
  EXPECT_EQ(screen.RowText(1), Padded("r2"));
  EXPECT_EQ(screen.RowText(24), Padded("last"));
  EXPECT_EQ(screen.RowText(25), Padded("r25"));  // row 25 stays
  EXPECT_EQ(screen.cursor().row, 25);            // the cursor never moves
}

}  // namespace
}  // namespace talmero
