#include "actlog/log_entry.h"

#include <array>
#include <string>

#include "names/ascii.h"
#include "state/file_numbers.h"

namespace talmero {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// Two digits or more, as "%02d" gives them.
void AppendTwoDigits(std::string& out, int value) {
  if (value < 0 || value > 99) {
    out += std::to_string(value);
    return;
  }
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// "+ dd Mon hh:mm:ss TALMERO ", field by field.
void AppendStamp(std::string& line, const std::tm& now) {
  const int month = now.tm_mon + 1;
  line += "+ ";
  AppendTwoDigits(line, now.tm_mday);
  line += ' ';
  if (month >= 1 && month <= 12) {
    line += kMonthNames[static_cast<size_t>(month - 1)];
  } else {
    AppendTwoDigits(line, month);
  }
  line += ' ';
  AppendTwoDigits(line, now.tm_hour);
  line += ':';
  AppendTwoDigits(line, now.tm_min);
  line += ':';
  AppendTwoDigits(line, now.tm_sec);
  line += " TALMERO ";
}

}  // namespace

// "+ dd Mon hh:mm:ss TALMERO event", built in place, the path put in lower case where it lies.
void MakeLogLine(std::string& line, const std::tm& now, std::optional<std::string_view> sdaPath) {
  constexpr std::string_view kProcessing = "Processing ";
  line.clear();
  line.reserve(48 + (sdaPath ? sdaPath->size() : 0));
  AppendStamp(line, now);
  if (sdaPath) {
    line += kProcessing;
    const size_t start = line.size();
    line += *sdaPath;
    for (size_t i = start; i < line.size(); ++i) {
      line[i] = AsciiLower(line[i]);
    }
  } else {
    line += "No .SDA files to process";
  }
}

void AppendLogEntry(RunState& state, std::optional<std::string_view> sdaPath) {
  if (state.settings.logFile.empty()) return;
  state.files.OpenTextFile(file_number::kLog, state.settings.logFile, FileMode::kAppend);
  MakeLogLine(state.logLine, state.clock(), sdaPath);
  state.files.WriteLine(file_number::kLog, state.logLine);
  state.files.CloseFile(file_number::kLog);
}

}  // namespace talmero
