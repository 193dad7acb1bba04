#include "actlog/log_entry.h"

#include <array>
#include <cstdio>

#include "names/dos_name.h"
#include "run/file_numbers.h"

namespace talmero {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

std::string TwoDigits(int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", value);
  return digits;
}

// The month name for the month characters of the date text; the characters themselves when
// they are no month.
std::string MonthField(std::string_view monthDigits) {
  int value = 0;
  for (char digit : monthDigits) {
    if (digit < '0' || digit > '9') return std::string(monthDigits);
    value = value * 10 + (digit - '0');
  }
  if (value < 1 || value > 12) return std::string(monthDigits);
  return std::string(kMonthNames[static_cast<size_t>(value - 1)]);
}

}  // namespace

std::string DateText(const std::tm& now) {
  return TwoDigits(now.tm_mon + 1) + "-" + TwoDigits(now.tm_mday) + "-" +
         TwoDigits(now.tm_year + 1900);
}

std::string TimeText(const std::tm& now) {
  return TwoDigits(now.tm_hour) + ":" + TwoDigits(now.tm_min) + ":" + TwoDigits(now.tm_sec);
}

std::string LogLine(const std::tm& now, std::optional<std::string_view> sdaPath) {
  const std::string date = DateText(now);
  const std::string event =
      sdaPath ? "Processing " + LowerAscii(*sdaPath) : std::string("No .SDA files to process");
  return "+ " + date.substr(3, 2) + " " + MonthField(date.substr(0, 2)) + " " + TimeText(now) +
         " TALMERO " + event;
}

void AppendLogEntry(RunState& state, std::optional<std::string_view> sdaPath) {
  if (state.settings.logFile.empty()) return;
  state.files.OpenTextFile(file_number::kLog, state.settings.logFile, FileMode::kAppend);
  state.files.WriteLine(file_number::kLog, LogLine(state.clock(), sdaPath));
  state.files.CloseFile(file_number::kLog);
}

}  // namespace talmero
