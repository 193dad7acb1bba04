// Any configuration file gives settings or a run-time error, never a crash, and the settings
// keep their shape.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/configuration.h"
#include "support/test_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/talmero-fuzz-" + std::to_string(::getpid()) + ".CFG";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The file goes again whatever the input did, so that a fuzzing run leaves nothing behind.
  struct Removed {
    ~Removed() { ::unlink(path.c_str()); }
  } removed;
  talmero::NameResolver names;
  talmero::testing::TestConsole console;
  talmero::TextFiles files(names, console);
  try {
    const talmero::Settings settings = talmero::ReadConfiguration(files, 1, path);
    for (const std::string* directory : {&settings.newDir, &settings.outDir}) {
      if (directory->empty() || directory->back() != '\\') std::abort();
    }
    if (!settings.logDir.empty() && settings.logFile != settings.logDir.substr(1)) std::abort();
  } catch (const talmero::RunError&) {
  }
  return 0;
}
