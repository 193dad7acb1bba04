#pragma once

#include <string_view>

namespace talmero {

// The signals that concern the screen alone, as the run noted them since the last look.
struct ScreenSignals {
  bool stop = false;       // SIGTSTP
  bool resize = false;     // SIGWINCH
  bool continued = false;  // SIGCONT
};

// What the host layer needs of the screen, without knowing it: the run connects its screen
// here once, at start-up.
class Console {
 public:
  virtual ~Console();

  // A call that may block follows (opening or reading a file, waiting for the command
  // interpreter or for another run), or has been interrupted and is about to be made again:
  // show everything pending now. It never acts on a signal (see CheckPoint in signals.h).
  virtual void BeforeBlocking() = 0;
  // A stop, a continuation or a resize arrived; every file holds whole lines. A console that
  // shows nothing has nothing to do.
  virtual void ActOnScreenSignals(ScreenSignals) {}
  // Teletype bytes as they are: lines written to "SCRN:", the interpreter's screen output.
  virtual void WriteTeletype(std::string_view bytes) = 0;
  // Around a command: the console is handed to the interpreter, then taken back.
  virtual void ReleaseScreen() = 0;
  virtual void ReclaimScreen() = 0;
};

}  // namespace talmero
