#include "actlog/log_entry.h"

#include <array>
#include <string>

#include "names/dos_name.h"
#include "run/file_numbers.h"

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

}  // namespace

std::string DateText(const std::tm& now) {
  std::string text;
  AppendTwoDigits(text, now.tm_mon + 1);
  text += '-';
  AppendTwoDigits(text, now.tm_mday);
  text += '-';
  AppendTwoDigits(text, now.tm_year + 1900);
  return text;
}

std::string TimeText(const std::tm& now) {
  std::string text;
  AppendTwoDigits(text, now.tm_hour);
  text += ':';
  AppendTwoDigits(text, now.tm_min);
  text += ':';
  AppendTwoDigits(text, now.tm_sec);
  return text;
}

// "+ dd Mon hh:mm:ss TALMERO event", built in place: the day and the month come from the date
// text's characters, the month's name where they are one.
std::string LogLine(const std::tm& now, std::optional<std::string_view> sdaPath) {
  constexpr std::string_view kProcessing = "Processing ";
  std::string line;
  line.reserve(48 + (sdaPath ? sdaPath->size() : 0));
  line += "+ ";
  AppendTwoDigits(line, now.tm_mday);
  line += ' ';
  const int month = now.tm_mon + 1;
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
  if (sdaPath) {
    line += kProcessing;
    for (char c : *sdaPath) line += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  } else {
    line += "No .SDA files to process";
  }
  return line;
}

void AppendLogEntry(RunState& state, std::optional<std::string_view> sdaPath) {
  if (state.settings.logFile.empty()) return;
  state.files.OpenTextFile(file_number::kLog, state.settings.logFile, FileMode::kAppend);
  state.files.WriteLine(file_number::kLog, LogLine(state.clock(), sdaPath));
  state.files.CloseFile(file_number::kLog);
}

}  // namespace talmero
