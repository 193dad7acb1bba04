/*
 * Draws the opening screen, with ShowHelp building on ShowBanner so that its text follows straight
 * below the rule.
 */
#include "screen/banner.h"

#include <array>
#include <string>
#include <string_view>

#include "screen/maintainer.h"

namespace talmero {
namespace {

// With the banner's 2 rows, these 16 lines end on row 18 of 25, so nothing scrolls away.
constexpr std::array<std::string_view, 16> kHelpLines = {
    "",
    "TALMERO turns each .SDA file waiting in the inbound directory into a .TXT file",
    "of the same name in the output directory, with its first two lines exchanged",
    "and every further line copied unchanged, and it can note each file it converts",
    "in an activity log.",
    "",
    "But, we already knew that, didn't we?!?  ;-)",
    "",
    "USAGE:",
    "",
    "                    TALMERO Filename.Ext [RETURN]",
    "",
    "Where 'Filename.Ext'is the name of a configuration file.  For more information",
    "on how to set-up the configuration file, see the sample TALMERO.CFG included",
    "in the TALMERO.PAK distribution archive.",
    "",
};

}  // namespace

void ShowBanner(Screen& screen) {
  // ClearScreen leaves the cursor where it stands, so without this the title could land further
  // down.
  screen.HomeCursor();
  screen.ClearScreen();
  screen.SayLine(kTitleLine);
  screen.SayLine(std::string(73, '-'));
}

void ShowHelp(Screen& screen) {
  ShowBanner(screen);
  for (std::string_view line : kHelpLines) screen.SayLine(line);
}

}  // namespace talmero
