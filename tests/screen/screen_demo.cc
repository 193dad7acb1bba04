// Drives the screen through the demo sequence on the controlling terminal.
#include "screen/demo_sequence.h"
#include "system/signals.h"

int main() {
  talmero::signals::Install();
  talmero::Screen screen;
  screen.InitScreen();
  talmero::testing::DriveDemo(screen);
  return 0;
}
