// talmero: turns the .SDA files of a bulletin board's inbound directory into .TXT files.
#include <csignal>

#include "driver/run.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail, and the run end in the error trap, not die.
  std::signal(SIGXFSZ, SIG_IGN);
  talmero::Screen screen;
  screen.InitScreen();
  talmero::RunState state(screen);
  return talmero::RunProgram(state, talmero::CommandTail(argc, argv));
}
