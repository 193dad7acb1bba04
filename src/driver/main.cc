// talmero: turns the .SDA files of a bulletin board's inbound directory into .TXT files.
#include "driver/run.h"

int main(int argc, char** argv) {
  talmero::Screen screen;
  screen.InitScreen();
  talmero::RunState state(screen);
  return talmero::RunProgram(state, talmero::CommandTail(argc, argv));
}
