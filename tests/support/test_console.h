#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace talmero::testing {

// A console for the host layer's tests: keeps what it is given and counts its calls.
class TestConsole : public Console {
 public:
  void BeforeBlocking() override { ++beforeBlocking; }
  void WriteTeletype(std::string_view bytes) override { written += bytes; }
  void ReleaseScreen() override {
    ++releases;
    released = true;
  }
  void ReclaimScreen() override { released = false; }

  std::string written;
  int beforeBlocking = 0;
  int releases = 0;
  bool released = false;
};

}  // namespace talmero::testing
