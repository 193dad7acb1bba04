#pragma once

#include "screen/screen.h"

namespace talmero {

// Clears the screen from the top and writes the title line and the rule on rows 1 and 2;
// the screen cursor is then on row 3.
void ShowBanner(Screen& screen);

// The banner, a short notice and the usage instructions, on rows 1 to 18.
void ShowHelp(Screen& screen);

}  // namespace talmero
