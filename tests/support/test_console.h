#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace talmero::testing {

// A console for the host layer's tests: keeps what it is given and counts its calls.
class TestConsole : public Console {
 public:
  void BeforeBlocking() override { ++beforeBlocking; }
  void Write(std::string_view bytes) override { written += bytes; }
  void Release() override {
    ++releases;
    released = true;
  }
  void Reclaim() override { released = false; }

  std::string written;
  int beforeBlocking = 0;
  int releases = 0;
  bool released = false;
};

}  // namespace talmero::testing
