// The times of a listing: DOS's years at both ends, stamps that keep what a listing shows, and
// DIR's columns around a change of the offset from UTC.
#include "command/listing_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

// TZ set and taken in for the object's lifetime; the one before comes back after.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> before_;
};

std::string Shown(const std::tm& time) {
  char text[40];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d", time.tm_year, time.tm_mon, time.tm_mday,
                time.tm_hour, time.tm_min);
  return text;
}

TEST(ListingTimesTest, DosTimesAndTheirStampsShowWhatAListingShowedBefore) {
  const TimeZone zone("Europe/Berlin");
  // Year since 1900, month from 0, day, hour and minute, as Berlin's clocks showed them, and
  // the first or last minute that DOS holds for a time beyond its years.
  constexpr const char* kFirst = "80-0-1 0:0";
  constexpr const char* kLast = "199-11-31 23:59";
  struct DosCase {
    std::time_t when;
    const char* shown;
  };
  const std::vector<DosCase> cases = {
      {0, kFirst},                         // 1970
      {315529199, kFirst},                 // 1979-12-31 23:59:59 in Berlin
      {315529200, "80-0-1 0:0"},           // 1980-01-01 00:00 in Berlin
      {315532799, "80-0-1 0:59"},          // 00:59:59
      {1711846799, "124-2-31 1:59"},       // 01:59:59 CET, before the change of March 2024
      {1711846800, "124-2-31 3:0"},        // 03:00:00 CEST
      {4102441199, "199-11-31 23:59"},     // 2099-12-31 23:59:59 in Berlin
      {4102441200, kLast},                 // 2100
      {-2208988800, kFirst},               // 1900
      {-100000000000000000, kFirst},       // beyond what the library converts
      {100000000000000000, kLast},         // the same, ahead
      {4000000000000000000, kLast},        // further still
      {-9223372036854775807 - 1, kFirst},  // the ends of the seconds
      {9223372036854775807, kLast},
  };
  for (const DosCase& item : cases) {
    EXPECT_EQ(Shown(DosTime(item.when)), item.shown) << item.when;
    EXPECT_EQ(Shown(FromDosStamp(DosStamp(DosTime(item.when)))), item.shown) << item.when;
  }
}

TEST(ListingTimesTest, ATimeThatCannotBeConvertedTakesTheEndItLiesBeyond) {
  const TimeZone zone("UTC");
  for (std::time_t when : {std::time_t{100000000000000000}, std::time_t{9223372036854775807}}) {
    EXPECT_EQ(Shown(DosTime(when)), "199-11-31 23:59") << when;  // 12-31-99 11:59p
  }
  for (std::time_t when : {std::time_t{-100000000000000000}, std::time_t{-9223372036854775807}}) {
    EXPECT_EQ(Shown(DosTime(when)), "80-0-1 0:0") << when;  // 1-01-80 12:00a
  }
}

TEST(ListingTimesTest, StampsKeepEveryFieldThatAListingShows) {
  for (int year : {80, 99, 100, 126, 199}) {
    for (int month : {0, 5, 11}) {
      for (int day : {0, 1, 17, 31}) {
        for (int hour : {0, 11, 12, 23}) {
          for (int minute : {0, 1, 30, 59}) {
            std::tm time{};
            time.tm_year = year;
            time.tm_mon = month;
            time.tm_mday = day;
            time.tm_hour = hour;
            time.tm_min = minute;
            EXPECT_EQ(Shown(FromDosStamp(DosStamp(time))), Shown(time));
          }
        }
      }
    }
  }
}

// The seconds around `at`, in the orders a listing may meet them: forwards, backwards, and to
// and fro, the same second again and seconds that share a place of ListingStamps (64 apart).
std::vector<std::time_t> TimesAround(std::time_t at) {
  std::vector<std::time_t> times;
  for (std::time_t t = at - 130; t <= at + 130; ++t) times.push_back(t);
  for (std::time_t t = at + 130; t >= at - 130; --t) times.push_back(t);
  for (std::time_t t = at - 130; t <= at + 130; t += 7) {
    for (std::time_t leap : {0, 0, 64, -64, 1, 0, 128, -1, 29, -31}) times.push_back(t + leap);
  }
  return times;
}

TEST(ListingTimesTest, StampsOfEverySecondAsItsConversionHasThem) {
  struct Case {
    const char* zone;
    std::time_t change;  // a second where the zone's offset changes, or any second
  };
  const std::vector<Case> cases = {
      {"UTC", 0},                     // times before the epoch, and after
      {"UTC", 315532800},             // 1980-01-01 00:00 UTC, the first that DOS holds
      {"Europe/Berlin", 1711846800},  // 2024-03-31 01:00 UTC: 02:00 CET becomes 03:00 CEST
      {"Europe/Berlin", 1729990800},  // 2024-10-27 01:00 UTC: 03:00 CEST becomes 02:00 CET
      // Summer time from 02:00:30 standard time: a change inside a minute of UTC.
      {"AAA-1BBB,M3.5.0/2:00:30,M10.5.0/3", 1711846830},
      {"XXX-0:00:30", 1711846800},  // an offset of half a minute
      {"UTC", 4102444800},          // 2100-01-01 00:00 UTC, the first beyond DOS's years
  };
  for (const Case& item : cases) {
    const TimeZone zone(item.zone);
    ListingStamps stamps;
    for (std::time_t when : TimesAround(item.change)) {
      ASSERT_EQ(stamps.Of(when), DosStamp(DosTime(when))) << item.zone << " at " << when;
    }
  }
}

void SetModifiedAt(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(ListingTimesTest, DirListsFilesAroundAChangeOfOffsetAsTheirZoneHasThem) {
  struct File {
    const char* name;
    std::time_t modified;
    const char* shown;  // date and time columns
  };
  struct Zone {
    const char* zone;
    std::vector<File> files;  // in the listing's order
  };
  const std::vector<Zone> zones = {
      {"Europe/Berlin",
       {{"A1.SDA", 1711846740, " 3-31-24   1:59a"},  // 00:59:00 UTC
        {"A2.SDA", 1711846799, " 3-31-24   1:59a"},
        {"A3.SDA", 1711846800, " 3-31-24   3:00a"},  // 01:00:00 UTC, summer time
        {"A4.SDA", 1711846830, " 3-31-24   3:00a"},
        {"A5.SDA", 1711846859, " 3-31-24   3:00a"},
        {"B1.SDA", 1729990740, "10-27-24   2:59a"},
        {"B2.SDA", 1729990799, "10-27-24   2:59a"},
        {"B3.SDA", 1729990800, "10-27-24   2:00a"},  // standard time again
        {"B4.SDA", 1729990859, "10-27-24   2:00a"},
        // Past the end of a 32-bit time_t, and a change of offset after it.
        {"D1.SDA", 2147483647, " 1-19-38   4:14a"},  // 2038-01-19 03:14:07 UTC
        {"D2.SDA", 2147483648, " 1-19-38   4:14a"},
        {"E1.SDA", 2216249999, " 3-25-40   1:59a"},  // 2040-03-25 00:59:59 UTC
        {"E2.SDA", 2216250000, " 3-25-40   3:00a"},
        {"E3.SDA", 2234998800, "10-28-40   2:00a"}}},  // standard time again
      // Summer time from 02:00:30 standard time: both sides of the change in one minute of
      // UTC, whichever of them is stated first.
      {"AAA-1BBB,M3.5.0/2:00:30,M10.5.0/3",
       {{"C1.SDA", 1711846800, " 3-31-24   2:00a"},
        {"C2.SDA", 1711846810, " 3-31-24   2:00a"},
        {"C3.SDA", 1711846829, " 3-31-24   2:00a"},
        {"C4.SDA", 1711846830, " 3-31-24   3:00a"},
        {"C5.SDA", 1711846840, " 3-31-24   3:00a"},
        {"C6.SDA", 1711846859, " 3-31-24   3:00a"},
        // Files that share their seconds, on both sides of the change.
        {"C7.SDA", 1711846829, " 3-31-24   2:00a"},
        {"C8.SDA", 1711846830, " 3-31-24   3:00a"},
        {"C9.SDA", 1711846829, " 3-31-24   2:00a"},
        {"CA.SDA", 1711846830, " 3-31-24   3:00a"}}},
  };
  for (const Zone& item : zones) {
    testing::TempDir dir;
    testing::MakeDirectory(dir / "in");
    for (const File& file : item.files) {
      testing::WriteFile(dir / "in/" + file.name, "x");
      SetModifiedAt(dir / "in/" + file.name, file.modified);
    }
    const TimeZone zone(item.zone);
    const testing::InterpreterResult result = testing::RunInterpreter("dir in\\*.sda", dir.path());
    std::string lines;
    for (const File& file : item.files) {
      std::string name(file.name, 2);
      lines += name + "       SDA        1  " + file.shown + "\r\n";
    }
    EXPECT_NE(result.out.find(lines), std::string::npos) << item.zone << ":\n" << result.out;
  }
}

}  // namespace
}  // namespace talmero
