// talmero-command: the command interpreter that TALMERO runs its commands through.
#include <unistd.h>

#include <string>

#include "command/interpreter.h"
#include "command/messages.h"
#include "platform/dos_name.h"

int main(int argc, char** argv) {
  const talmero::CommandOutput output{STDOUT_FILENO, STDERR_FILENO};
  if (argc < 2 || talmero::UpperAscii(argv[1]) != "/C") {
    output.Message("Usage: talmero-command /C command line");
    return 1;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return talmero::RunCommandLine(line, output);
}
