#pragma once

#include <string>

namespace talmero {

// The configuration of a run. `newDir` and `outDir` begin with the blank that separated key
// and value and end with "\", or are "\" alone; `logFile` is `logDir` without its first
// character, and empty when nothing is logged.
struct Settings {
  std::string newDir;
  std::string outDir;
  std::string logDir;
  std::string logFile;
};

}  // namespace talmero
