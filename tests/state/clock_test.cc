#include "state/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace talmero {
namespace {

// A reading as the log and a failure message can show it, with its zone.
std::string Shown(const std::tm& local) {
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z %Z", &local);
  return std::string(text) + (local.tm_isdst > 0 ? " summer" : " standard");
}

// The seconds a fake host gives, one per reading.
std::vector<std::time_t> seconds;
size_t nextSecond = 0;
std::time_t FakeSecondNow() { return seconds[nextSecond++]; }

// A zone with summer time by its rule, set for the test and put back after it.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  void TearDown() override {
    saved_ ? ::setenv("TZ", saved_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Every reading is the local time of its own second: the same second again, the next, one
// back (the host's clock set back), and both changes of summer time.
TEST_F(ClockTest, EveryReadingIsTheLocalTimeOfItsSecond) {
  constexpr std::time_t kSpring = 1774746000;  // 2026-03-29 01:00:00 UTC: 02:00 becomes 03:00
  constexpr std::time_t kAutumn = 1792890000;  // 2026-10-25 01:00:00 UTC: 03:00 becomes 02:00
  seconds = {1000000000, 1000000000, 1000000001,  1000000001,  1000000000, 1000000060, kSpring - 1,
             kSpring,    kSpring,    kSpring - 1, kAutumn - 1, kAutumn,    kAutumn,    kAutumn + 1,
             0,          0};
  nextSecond = 0;
  LocalClock clock(FakeSecondNow);
  for (const std::time_t second : std::vector<std::time_t>(seconds)) {
    EXPECT_EQ(Shown(clock()), Shown(LocalTimeAt(second))) << second;
  }
  EXPECT_EQ(nextSecond, seconds.size());
  EXPECT_EQ(Shown(LocalTimeAt(kSpring - 1)), "2026-03-29 01:59:59 +0100 CET standard");
  EXPECT_EQ(Shown(LocalTimeAt(kSpring)), "2026-03-29 03:00:00 +0200 CEST summer");
  EXPECT_EQ(Shown(LocalTimeAt(kAutumn - 1)), "2026-10-25 02:59:59 +0200 CEST summer");
  EXPECT_EQ(Shown(LocalTimeAt(kAutumn)), "2026-10-25 02:00:00 +0100 CET standard");
}

// The host's own clock: a reading is the local time of a second between the two around it.
TEST_F(ClockTest, TheHostsClockGivesTheLocalTimeNow) {
  LocalClock clock;
  for (int reading = 0; reading < 3; ++reading) {
    const std::time_t before = std::time(nullptr);
    const std::string now = Shown(clock());
    const std::time_t after = std::time(nullptr);
    bool found = false;
    for (std::time_t second = before; second <= after; ++second) {
      found = found || now == Shown(LocalTimeAt(second));
    }
    EXPECT_TRUE(found) << now;
  }
}

}  // namespace
}  // namespace talmero
