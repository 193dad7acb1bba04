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

// Three letters each.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// The text at `at`; returns where it ends.
char* Put(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

// Two digits or more, as "%02d" gives them, written at `at`; returns where they end.
char* PutAtLeastTwoDigits(char* at, int value) {
  if (value >= 0 && value < 100) {
    PutTwoDigits(at, value);
    return at + 2;
  }
  return std::to_chars(at, at + kMaxIntDigits, value).ptr;
}

// "+ dd Mon hh:mm:ss TALMERO ", field by field, at `at`; returns where it ends.
char* PutStamp(char* at, const std::tm& now) {
  const int month = now.tm_mon + 1;
  at = Put(at, "+ ");
  at = PutAtLeastTwoDigits(at, now.tm_mday);
  at = Put(at, " ");
  if (month >= 1 && month <= 12) {
    at = std::copy_n(kMonthNames[static_cast<size_t>(month - 1)].data(), 3, at);
  } else {
    at = PutAtLeastTwoDigits(at, month);
  }
  at = Put(at, " ");
  at = PutAtLeastTwoDigits(at, now.tm_hour);
  at = Put(at, ":");
  at = PutAtLeastTwoDigits(at, now.tm_min);
  at = Put(at, ":");
  at = PutAtLeastTwoDigits(at, now.tm_sec);
  return Put(at, " TALMERO ");
}

}  // namespace

// "+ dd Mon hh:mm:ss TALMERO event": the stamp and the event's words in a buffer of their own,
// then copied into the line's buffer (kept) with the path, put in lower case as it is copied.
void MakeLogLine(std::string& line, const std::tm& now, std::optional<std::string_view> sdaPath) {
  std::array<char, 128> head;  // five numbers of at most kMaxIntDigits, and the words
  char* headEnd = PutStamp(head.data(), now);
  headEnd = sdaPath ? Put(headEnd, "Processing ") : Put(headEnd, "No .SDA files to process");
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
