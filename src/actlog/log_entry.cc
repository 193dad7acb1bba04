#include "actlog/log_entry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "names/ascii.h"
#include "state/file_numbers.h"

namespace talmero {
namespace {

constexpr int kMaxIntDigits = 11;  // "-2147483648"

constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// Two digits or more, as "%02d" gives them, written at `at`; returns where they end.
char* PutAtLeastTwoDigits(char* at, int value) {
  if (value >= 0 && value < 10) *at++ = '0';
  return std::to_chars(at, at + kMaxIntDigits, value).ptr;
}

// "+ dd Mon hh:mm:ss TALMERO ", field by field, into a buffer of its own and appended at once.
void AppendStamp(std::string& line, const std::tm& now) {
  std::array<char, 96> stamp;  // five numbers of at most kMaxIntDigits, and the words
  char* at = stamp.data();
  const auto put = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
  const int month = now.tm_mon + 1;
  put("+ ");
  at = PutAtLeastTwoDigits(at, now.tm_mday);
  put(" ");
  if (month >= 1 && month <= 12) {
    put(kMonthNames[static_cast<size_t>(month - 1)]);
  } else {
    at = PutAtLeastTwoDigits(at, month);
  }
  put(" ");
  at = PutAtLeastTwoDigits(at, now.tm_hour);
  put(":");
  at = PutAtLeastTwoDigits(at, now.tm_min);
  put(":");
  at = PutAtLeastTwoDigits(at, now.tm_sec);
  put(" TALMERO ");
  line.append(stamp.data(), at);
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
