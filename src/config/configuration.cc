#include "config/configuration.h"

#include <array>

#include "names/dos_name.h"

namespace talmero {
namespace {

struct Key {
  std::string_view word;
  std::string Settings::*value;
};

constexpr std::array kKeys = {
    Key{"NEWDIR", &Settings::newDir},
    Key{"OUTDIR", &Settings::outDir},
    Key{"LOGDIR", &Settings::logDir},
};

void EndWithBackslash(std::string& directory) {
  // An empty value becomes "\", so skipping its first character stays valid and leaves an empty
  // prefix.
  if (directory.empty() || directory.back() != '\\') directory += '\\';
}

}  // namespace

Settings ReadConfiguration(TextFiles& files, int number, std::string_view name) {
  Settings settings;
  files.OpenTextFile(number, name, FileMode::kInput);
  int lineNumber = 0;
  while (!files.AtEndOfFile(number)) {
    const std::string line = files.ReadLine(number);
    ++lineNumber;
    const std::string key = UpperAscii(std::string_view(line).substr(0, 6));
    for (const Key& candidate : kKeys) {
      if (key != candidate.word) continue;
      const size_t blank = line.find(' ');
      if (blank == std::string::npos) {
        throw RunError(ErrorNumber::kIllegalFunctionCall, Place::kReadConfiguration,
                       std::string(name) + ":" + std::to_string(lineNumber) + ": " + key +
                           " without a blank before its value");
      }
      settings.*candidate.value = UpperAscii(std::string_view(line).substr(blank));
    }
  }
  EndWithBackslash(settings.newDir);
  EndWithBackslash(settings.outDir);
  if (!settings.logDir.empty()) settings.logFile = settings.logDir.substr(1);
  return settings;
}

}  // namespace talmero
