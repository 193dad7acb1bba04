#pragma once

#include <string>

#include "screen/screen.h"

namespace talmero::testing {

// A cleared screen, two lines, a scroll past row 25 and an end on row 23.
inline void DriveDemo(Screen& screen) {
  screen.HomeCursor();
  screen.ClearScreen();
  screen.SayLine("First line on a cleared screen");
  screen.SayLine("Second line");
  for (int line = 3; line <= 29; ++line) screen.SayLine("line " + std::to_string(line));
  screen.SayLine("Glyphs \xc9\xcd\xbb and an escape \x1b[2J");
  screen.SetPrintPosition(23, 1);
  screen.RestoreScreen();
}

}  // namespace talmero::testing
