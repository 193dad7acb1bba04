#pragma once

#include <exception>

namespace talmero {

// An ending signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that the run acts on. It is raised
// where the run notices the signal, at a point where every file holds whole lines, and
// travels up to the driver, which gives the terminal back and dies of the signal. It is no
// RunError: the error trap never sees it, and no clean-up command runs.
class RunEnding : public std::exception {
 public:
  explicit RunEnding(int signal) : signal_(signal) {}
  int signal() const { return signal_; }
  const char* what() const noexcept override { return "ending signal"; }

 private:
  int signal_;
};

namespace ending {

// Takes note of an ending signal; safe in a signal handler. The first one noted wins until
// it is taken.
void Note(int signal);
// The ending signal noted and not yet taken, or 0; each is taken once.
int Take();
// Raises RunEnding when an ending signal has been noted.
void ThrowIfNoted();

}  // namespace ending

}  // namespace talmero
