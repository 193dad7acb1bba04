#include "actlog/log_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// std::tm counts years from 1900 and months from 0, so 7 March 1992 is stored as tm_year 92,
// tm_mon 2 and tm_mday 7. The weekday and the day of the year stay 0.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// The buffer starts with old text, so a MakeLogLine that appended to it instead of replacing it
// would fail every comparison made through here.
std::string LogLine(const std::tm& now, std::optional<std::string_view> sdaPath) {
  std::string line = "what the buffer held before";
  MakeLogLine(line, now, sdaPath);
  return line;
}

TEST(LogLineTest, ColumnsOfTheLine) {
  const std::tm march7 = At(1992, 3, 7, 14, 5, 9);
  const std::string line = LogLine(march7, "C:\\BBS\\IN\\NEWS.SDA");
  EXPECT_EQ(line, "+ 07 Mar 14:05:09 TALMERO Processing c:\\bbs\\in\\news.sda");
  EXPECT_EQ(line.substr(0, 2), "+ ");
  EXPECT_EQ(line.substr(2, 2), "07");
  EXPECT_EQ(line.substr(5, 3), "Mar");
  EXPECT_EQ(line.substr(9, 8), "14:05:09");
  EXPECT_EQ(line.substr(18, 8), "TALMERO ");
  EXPECT_EQ(line.substr(26, 11), "Processing ");
  // The path starts at offset 37: 26 characters up to the end of the padded program name, then the
  // 11 of "Processing ".
  EXPECT_EQ(line.size(), 37u + std::string("C:\\BBS\\IN\\NEWS.SDA").size());

  const std::string none = LogLine(march7, std::nullopt);
  EXPECT_EQ(none, "+ 07 Mar 14:05:09 TALMERO No .SDA files to process");
  // The same 26 characters, then the 24 of the fixed text.
  EXPECT_EQ(none.size(), 50u);
}

TEST(LogLineTest, EveryMonthAndTheLeadingZeros) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    const std::string line = LogLine(At(2026, month, 1, 9, 5, 0), std::nullopt);
    EXPECT_EQ(line.substr(0, 17), std::string("+ 01 ") + names[month - 1] + " 09:05:00") << month;
  }
  EXPECT_EQ(LogLine(At(2026, 12, 31, 0, 0, 0), "X1.SDA"),
            "+ 31 Dec 00:00:00 TALMERO Processing x1.sda");
}

TEST(LogLineTest, EdgesOfTheClock) {
  struct Case {
    std::tm now;
    const char* line;
  };
  const std::vector<Case> cases = {
      {At(2026, 1, 1, 0, 0, 0), "+ 01 Jan 00:00:00 TALMERO No .SDA files to process"},
      {At(2026, 2, 9, 9, 9, 9), "+ 09 Feb 09:09:09 TALMERO No .SDA files to process"},
      {At(1999, 7, 4, 12, 0, 1), "+ 04 Jul 12:00:01 TALMERO No .SDA files to process"},
      {At(2000, 10, 10, 10, 10, 10), "+ 10 Oct 10:10:10 TALMERO No .SDA files to process"},
      {At(1980, 11, 30, 1, 2, 3), "+ 30 Nov 01:02:03 TALMERO No .SDA files to process"},
      {At(2099, 12, 31, 23, 59, 59), "+ 31 Dec 23:59:59 TALMERO No .SDA files to process"},
      {At(2026, 6, 19, 19, 59, 60),  // a leap second
       "+ 19 Jun 19:59:60 TALMERO No .SDA files to process"},
      // Fields no clock gives, as "%02d" writes them; a month without a name as its number.
      {At(2026, 13, 123, -1, 100, 7), "+ 123 13 -1:100:07 TALMERO No .SDA files to process"},
      {At(2026, 0, 0, 99, -10, 0), "+ 00 00 99:-10:00 TALMERO No .SDA files to process"},
      {At(2026, -5, 1, 0, 0, 2147483647),
       "+ 01 -5 00:00:2147483647 TALMERO No .SDA files to process"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(LogLine(item.now, std::nullopt), item.line);
  }
  // Every month's name, each at a day and an hour of one digit.
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(LogLine(At(2026, month, month % 9 + 1, month % 10, 0, 7), "A.SDA"),
              std::string("+ 0") + std::to_string(month % 9 + 1) + " " + names[month - 1] + " 0" +
                  std::to_string(month % 10) + ":00:07 TALMERO Processing a.sda")
        << month;
  }
  // The path in small letters, whatever else it holds.
  EXPECT_EQ(LogLine(At(2026, 3, 7, 14, 5, 9), "C:\\Bbs\\IN2\\Z_9-@[.SDA"),
            "+ 07 Mar 14:05:09 TALMERO Processing c:\\bbs\\in2\\z_9-@[.sda");
}

class AppendLogEntryTest : public ::testing::Test {
 protected:
  // The order of the members matters: `here` needs the path of `dir`, and `state` needs `screen`
  // and the counter that its clock changes. They are built from the top down and destroyed in
  // reverse.
  TempDir dir;
  CurrentDirectory here{dir.path()};
  Screen screen;
  int clockReadings = 0;
  RunState state{screen, [this] {
                   ++clockReadings;
                   return At(2026, 12, 19, 23, 59, 59);
                 }};
};

TEST_F(AppendLogEntryTest, CreatesThenAppendsOneReadingPerLine) {
  state.settings.logFile = "ACT.LOG";
  AppendLogEntry(state, "IN\\A.SDA");
  AppendLogEntry(state, "IN\\B.SDA");
  AppendLogEntry(state, std::nullopt);
  EXPECT_EQ(ReadFile("ACT.LOG"),
            "+ 19 Dec 23:59:59 TALMERO Processing in\\a.sda\r\n"
            "+ 19 Dec 23:59:59 TALMERO Processing in\\b.sda\r\n"
            "+ 19 Dec 23:59:59 TALMERO No .SDA files to process\r\n");
  // One reading for each of the three entries, the one without a path included.
  EXPECT_EQ(clockReadings, 3);
  EXPECT_FALSE(state.files.IsOpen(2));
}

TEST_F(AppendLogEntryTest, KeepsExistingLinesAndReplacesAFinalControlZ) {
  state.settings.logFile = "ACT.LOG";
  // The 0x1A at the end is the DOS end-of-file mark. The new entry has to take its place, because
  // text written behind it would lie past the end for a program that honours the mark.
  WriteFile("ACT.LOG", "+ earlier line\r\n\x1a");
  AppendLogEntry(state, "A.SDA");
  EXPECT_EQ(ReadFile("ACT.LOG"),
            "+ earlier line\r\n+ 19 Dec 23:59:59 TALMERO Processing a.sda\r\n");
}

TEST_F(AppendLogEntryTest, ALogRemovedBetweenEntriesIsMadeAgain) {
  // The log is opened under the path its name found once; a path that opens nothing sends the
  // name to be looked up anew.
  state.settings.logFile = "ACT.LOG";
  AppendLogEntry(state, "IN\\A.SDA");
  ASSERT_EQ(::unlink("ACT.LOG"), 0);
  AppendLogEntry(state, "IN\\B.SDA");
  EXPECT_EQ(ReadFile("ACT.LOG"), "+ 19 Dec 23:59:59 TALMERO Processing in\\b.sda\r\n");
}

TEST_F(AppendLogEntryTest, NoLogFileTouchesNothing) {
  AppendLogEntry(state, "A.SDA");
  AppendLogEntry(state, std::nullopt);
  // The log file's name is left unset here, and the clock must not even be read.
  EXPECT_EQ(clockReadings, 0);
  EXPECT_FALSE(state.files.IsOpen(2));
}

TEST_F(AppendLogEntryTest, Failures) {
  struct Case {
    const char* logFile;
    ErrorNumber expected;
  };
  // The file exists but its mode has no write bit, so the failure comes from the permission and
  // not from a missing name.
  WriteFile("LOCKED.LOG", "");
  ::chmod("LOCKED.LOG", 0444);
  for (const Case& item : std::initializer_list<Case>{
           {"NODIR\\ACT.LOG", ErrorNumber::kPathNotFound},
           {"LOCKED.LOG", ErrorNumber::kPathFileAccessError},
           {"/dev/full", ErrorNumber::kPathFileAccessError},  // a device is no log file
       }) {
    state.settings.logFile = item.logFile;
    try {
      AppendLogEntry(state, "A.SDA");
      // Reached when no RunError was raised, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << item.logFile;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), item.expected) << item.logFile;
    }
    // Each case starts with no file open, whatever the failed one before it left behind.
    state.files.CloseAllFiles();
  }
}

}  // namespace
}  // namespace talmero
