#pragma once

#include <string_view>

namespace talmero {

// What the host layer needs of the screen, without knowing it: the run connects its screen
// here once, at start-up.
class Console {
 public:
  virtual ~Console() = default;

  // A call that may block follows (opening or reading a file, waiting for the command
  // interpreter or for another run), or has been interrupted and is about to be made again:
  // show everything pending now. Every file holds whole lines at this point, so the console
  // may also act on a signal here, even end the program.
  virtual void BeforeBlocking() = 0;
  // Teletype bytes as they are: lines written to "SCRN:", the interpreter's screen output.
  virtual void WriteTeletype(std::string_view bytes) = 0;
  // Around a command: the console is handed to the interpreter, then taken back.
  virtual void ReleaseScreen() = 0;
  virtual void ReclaimScreen() = 0;
};

}  // namespace talmero
