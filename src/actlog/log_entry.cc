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
  if (value >= 0 && value < 100) {
    PutTwoDigits(at, value);
    return at + 2;
  }
  return std::to_chars(at, at + kMaxIntDigits, value).ptr;
}

// "+ dd Mon hh:mm:ss TALMERO " and the event's first words, field by field, at `at`; returns
// where they end.
char* PutStamp(char* at, const std::tm& now, std::string_view event) {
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
  put(event);
  return at;
}

}  // namespace

// "+ dd Mon hh:mm:ss TALMERO event": the stamp and the event's words in a buffer of their own,
// then copied into the line's buffer (kept) with the path, put in lower case as it is copied.
void MakeLogLine(std::string& line, const std::tm& now, std::optional<std::string_view> sdaPath) {
  std::array<char, 128> head;  // five numbers of at most kMaxIntDigits, and the words
  char* const headEnd =
      PutStamp(head.data(), now, sdaPath ? "Processing " : "No .SDA files to process");
  const std::string_view path = sdaPath.value_or("");
  line.resize(static_cast<size_t>(headEnd - head.data()) + path.size());
  char* const pathStart = std::copy(head.data(), headEnd, line.data());
  std::transform(path.begin(), path.end(), pathStart, AsciiLower);
}

void AppendLogEntry(RunState& state, std::optional<std::string_view> sdaPath) {
  if (state.settings.logFile.empty()) return;
  state.files.OpenTextFile(file_number::kLog, state.settings.logFile, FileMode::kAppend);
  MakeLogLine(state.logLine, state.clock(), sdaPath);
  state.files.WriteLine(file_number::kLog, state.logLine);
  state.files.CloseFile(file_number::kLog);
}

}  // namespace talmero
