// Any command line is taken apart without a crash; the command word never holds a blank or
// a path separator.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "command/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto command = talmero::ParseCommandLine(text)) {
    if (command->word.find_first_of(" \\/>") != std::string::npos) std::abort();
    for (const std::string& argument : command->arguments) {
      if (argument.empty() || argument.find_first_of(" >") != std::string::npos) std::abort();
    }
  }
  return 0;
}
