/*
 * Answers two informational options with a text and leaves other command lines to the run, by
 * comparing a lone argument with each option's exact spelling.
 */
#include "driver/options.h"

#include <string_view>

#include "screen/maintainer.h"

namespace talmero {
namespace {

constexpr std::string_view kUsage =
    "Usage: talmero CONFIGURATION-FILE\n"
    "Turns every .SDA file of a bulletin board's inbound directory into a .TXT file\n"
    "with its first two lines exchanged. Run it from the board's root directory.\n"
    "\n"
    "The configuration file (a DOS text file, lines ended by CR LF) sets:\n"
    "  NEWDIR directory  the inbound directory, where the .SDA files wait\n"
    "  OUTDIR directory  the directory for the .TXT files (else the current one)\n"
    "  LOGDIR file       the activity log file (else nothing is logged)\n"
    "\n"
    "Without an argument it shows its help screen.\n"
    "  --help     show this usage and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal run, 1 after a failure. See talmero(1).\n";

}  // namespace

std::optional<std::string> OptionText(int argc, const char* const* argv) {
  // argc counts the program's own name, so 2 means one argument: "--help X" has an argc of 3 and
  // gets no text.
  if (argc != 2) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argument == "--help") return std::string(kUsage);
  if (argument == "--version") return std::string("talmero ") + kBannerVersion + "\n";
  // A near miss such as "--Help" ends here too and is treated as an ordinary argument.
  return std::nullopt;
}

}  // namespace talmero
