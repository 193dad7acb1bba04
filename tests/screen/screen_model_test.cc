#include "screen/screen_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors/run_error.h"

namespace talmero {
namespace {

// RowText gives all 80 columns, so expected text is filled with blanks to that width. A longer
// text would be cut without notice.
std::string Padded(std::string text) {
  text.resize(ScreenModel::kColumns, ' ');
  return text;
}

void SayLine(ScreenModel& screen, std::string_view message) {
  screen.Teletype(message);
  screen.Teletype("\r\n");
}

void Banner(ScreenModel& screen) {
  // The cursor is homed separately because ClearScreen leaves it where it was. The two lines then
  // put it at row 3, column 1, which the tests below count on.
  screen.HomeCursor();
  screen.ClearScreen();
  SayLine(screen, "title");
  SayLine(screen, "-----");
}

TEST(ScreenModelTest, TheTwoPositionsAreApart) {
  ScreenModel screen;
  Banner(screen);
  // Teletype output ignores this position: the next lines land on rows 3 and 4, after the banner,
  // and the print position is still (5, 1) at the end.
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
  // The 80th character already takes the cursor to row 2, column 1. CR keeps it there and LF moves
  // it to row 3, so row 2 is skipped with its text intact.
  SayLine(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(2), Padded("below"));  // untouched
  EXPECT_EQ(screen.cursor(), (Position{3, 1}));
}

TEST(ScreenModelTest, ALineFeedOnRow25ScrollsTheWholeScreen) {
  ScreenModel screen;
  // The line feed after "row 25" is the first one given on the bottom row, so the screen moves up
  // exactly once and row 25 is left blank.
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
  // Only the cells written change: "short" replaces "a lon" and the remaining "g line of text"
  // stays. The empty line after it just moves the cursor past "kept".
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
  // A position away from (1, 1) shows that ClearScreen resets the print position while the cursor
  // keeps its place on row 3.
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
  // The backspace steps back onto the b without erasing it, and X then overwrites it. The bell is
  // counted and takes up no cell, so the next glyph goes to column 3.
  screen.Teletype("ab\bX\a");
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "aX ");
  EXPECT_EQ(screen.TakeBells(), 1);
  screen.Teletype("\x1b\x01");
  EXPECT_EQ(screen.At(1, 3).byte, 0x1b);  // shown as a glyph, not obeyed
  screen.HomeCursor();
  screen.Teletype("\b");
  EXPECT_EQ(screen.cursor(), (Position{1, 1}));
}

// Everything the model holds that a renderer or a test can see, scrolls and bells taken.
struct Seen {
  std::vector<std::string> rows;
  Position cursor;
  std::vector<int> scrolls;
  int bells;
  // The defaulted comparison covers every field, so a field added here is compared too once SeenOf
  // fills it.
  bool operator==(const Seen&) const = default;
};

Seen SeenOf(ScreenModel& screen) {
  Seen seen{{}, screen.cursor(), {}, screen.TakeBells()};
  for (int row = 1; row <= ScreenModel::kRows; ++row) seen.rows.push_back(screen.RowText(row));
  for (const Scroll& scroll : screen.TakeScrolls()) seen.scrolls.push_back(scroll.bottomRow);
  return seen;
}

// Every row holds text to its last column, so that any cell written shows.
void FillRows(ScreenModel& screen) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    // Each row gets a letter of its own, from B on row 1 to Z on row 25, so a row that moved
    // wrongly shows as well.
    screen.StoreRow(row, std::string(ScreenModel::kColumns, static_cast<char>('A' + row)));
  }
}

TEST(ScreenModelTest, TeletypeOfAWholeTextDoesWhatItDoesByteByByte) {
  struct Case {
    const char* name;
    Position start;
    // A std::string with its length can carry the zero byte of the control byte case, where a C
    // string would end.
    std::string bytes;
  };
  std::string lineFeeds;
  // Without CR the column moves on by one per line, reaching 71 after 70 lines. No line wraps, so
  // from row 25 each line feed gives one scroll.
  for (int line = 0; line < 70; ++line) lineFeeds += "x\n";
  const std::string eighty(80, 'e');
  for (const Case& item : {
           Case{"a line shorter than the row", {3, 1}, "    Working on: IN\\M0000001.SDA\r\n"},
           Case{"exactly 80 characters", {3, 1}, eighty + "\r\n"},
           Case{"79 characters", {3, 1}, std::string(79, 's') + "\r\n"},
           Case{"81 characters", {3, 1}, std::string(81, 'o') + "\r\n"},
           Case{"200 characters", {3, 1}, std::string(200, 'l')},
           Case{"from the middle of a row past its end", {3, 50}, std::string(40, 'm')},
           Case{"to the last column exactly", {3, 50}, std::string(31, 'm')},
           Case{"one byte at the last column", {3, 80}, "ab"},
           Case{"the last column again after a backspace", {3, 79}, "ab\bcd\r\n"},
           Case{"CR, LF and backspace inside", {3, 10}, "abc\rX\nde\bF"},
           Case{"bells", {3, 1}, "ding\a\adong\a"},
           Case{"backspaces at column 1", {3, 1}, "\b\bA\b\b"},
           Case{"control bytes shown", {3, 1}, std::string("\t\0\x01\x0b\x0c\x0e\x1b\x7f\xff", 9)},
           Case{"a line on the bottom row", {25, 1}, "last\r\n"},
           Case{"wrapping on the bottom row", {25, 70}, std::string(30, 'w')},
           Case{"exactly 80 on the bottom row", {25, 1}, eighty},
           Case{"LF without CR on the bottom row", {25, 40}, "a\nb\nc"},
           Case{"more scrolls than are kept for the renderer", {25, 1}, lineFeeds},
           Case{"nothing", {7, 9}, ""},
       }) {
    ScreenModel whole;
    ScreenModel byByte;
    for (ScreenModel* screen : {&whole, &byByte}) {
      FillRows(*screen);
      // The start is set through the print position, as the teletype has no part in choosing it.
      // Both screens must begin alike for the comparison to mean anything.
      screen->SetPrintPosition(item.start.row, item.start.column);
      screen->MoveCursorToPrintPosition();
    }
    whole.Teletype(item.bytes);
    for (char byte : item.bytes) byByte.Teletype(static_cast<unsigned char>(byte));
    EXPECT_EQ(SeenOf(whole), SeenOf(byByte)) << item.name;
  }
}

// Texts long enough to be stored 16 bytes at a time, with one byte below 14 (obeyed or shown)
// at every place, from columns where the row ends within, at or after the text.
TEST(ScreenModelTest, TeletypeOfLongRunsDoesWhatItDoesByteByByte) {
  for (const int column : {1, 41, 65}) {
    for (size_t length = 15; length <= 49; ++length) {
      for (const char low : {'\r', '\n', '\a', '\b', '\0', '\t', '\x0c', '\x0e'}) {
        for (size_t place = 0; place <= length; ++place) {
          std::string bytes(length, ' ');
          for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + i % 26);
          if (place < length) bytes[place] = low;
          ScreenModel whole;
          ScreenModel byByte;
          for (ScreenModel* screen : {&whole, &byByte}) {
            FillRows(*screen);
            screen->SetPrintPosition(25, column);
            screen->MoveCursorToPrintPosition();
          }
          whole.Teletype(bytes);
          for (char byte : bytes) byByte.Teletype(static_cast<unsigned char>(byte));
          ASSERT_EQ(SeenOf(whole), SeenOf(byByte))
              << "column " << column << ", length " << length << ", byte " << static_cast<int>(low)
              << " at " << place;
        }
      }
    }
  }
}

TEST(ScreenModelTest, TeletypeRunsStopAtTheEndOfTheRow) {
  ScreenModel screen;
  FillRows(screen);
  screen.SetPrintPosition(25, 75);
  screen.MoveCursorToPrintPosition();
  // Characters 1 to 6 fill columns 75 to 80 of row 25, and the wrap scrolls once. 7 and 8 go to
  // the new bottom row, the bell moves nothing, and the backspace lets 9 replace 8, leaving "79"
  // with the cursor at column 3.
  screen.Teletype("12345678\a\b9");
  EXPECT_EQ(screen.RowText(23), std::string(80, 'A' + 24));  // row 24 before the scroll
  EXPECT_EQ(screen.RowText(24), std::string(74, 'A' + 25) + "123456");
  EXPECT_EQ(screen.RowText(25), Padded("79"));
  EXPECT_EQ(screen.cursor(), (Position{25, 3}));
  EXPECT_EQ(screen.TakeBells(), 1);
  EXPECT_EQ(screen.TakeScrolls().size(), 1u);
}

// Scrolls of the whole screen and of rows 1-24, mixed with rows stored and a clear, against a
// plain list of rows that moves as the screen should.
TEST(ScreenModelTest, ScrollsOfEitherHeightMoveTheRightRows) {
  ScreenModel screen;
  std::vector<std::string> expected;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    expected.push_back(Padded("row " + std::to_string(row)));
    screen.StoreRow(row, expected.back());
  }
  // The cursor must be on row 25 for the line feeds below to scroll the whole screen. It stays
  // there throughout, even over the clear.
  screen.SetPrintPosition(25, 1);
  screen.MoveCursorToPrintPosition();
  for (int step = 0; step < 80; ++step) {
    const std::string label = "step " + std::to_string(step);
    // Tested first because 60 is also a multiple of 3: the clear takes the place of a scroll at
    // that step.
    if (step == 60) {
      screen.ClearScreen();
      expected.assign(ScreenModel::kRows, Padded(""));
    } else if (step % 3 == 0) {  // the whole screen, from the teletype on row 25
      screen.Teletype("\r\n" + label);
      expected.erase(expected.begin());
      expected.push_back(Padded(label));
    } else if (step % 3 == 1) {  // rows 1-24, from the print position on row 24
      // Set again each time because the clear at step 60 sends the print position back to (1, 1).
      screen.SetPrintPosition(24, 1);
      screen.WriteAtPrintPosition("\n" + label);
      expected.erase(expected.begin());
      // After the erase, old row 25 is at index 23. Inserting there makes the label row 24 and
      // pushes row 25 back to its own place.
      expected.insert(expected.begin() + 23, Padded(label));
    } else {
      // Every third step from 2 to 77 stores a row. As 3 and 25 share no factor, all 25 rows get
      // their turn; step 26, for example, stores row 2.
      const int row = 1 + step % ScreenModel::kRows;
      screen.StoreRow(row, label);
      expected[static_cast<size_t>(row - 1)] = Padded(label);
    }
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      ASSERT_EQ(screen.RowText(row), expected[static_cast<size_t>(row - 1)])
          << "step " << step << ", row " << row;
      ASSERT_EQ(screen.At(row, 1).byte, static_cast<unsigned char>(expected[row - 1][0]));
    }
  }
}

TEST(ScreenModelTest, SetPrintPositionRefusesPositionsOffTheScreen) {
  ScreenModel screen;
  screen.SetPrintPosition(23, 1);
  // The first four pairs are each one step past an edge, and the last is off in both directions.
  // None may disturb the position set before.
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
    // Bare line feeds from the top reach each row in column 1. Ending every label with a line feed
    // would scroll the screen at row 25.
    for (int i = 1; i < row; ++i) screen.Teletype("\n");
    // Appended rather than `"r" + ...`, which g++ 12 at -O3 warns about wrongly (-Wrestrict).
    std::string label = "r";
    label += std::to_string(row);
    screen.Teletype(label);
  }
  screen.SetPrintPosition(5, 1);
  // Here CR starts a new row, unlike in the teletype, where it only returns to column 1. From row
  // 5 the 24 characters go to row 6 and leave the position at column 25.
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
