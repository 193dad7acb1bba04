#include "command/listing_time.h"

#include <cstdint>
#include <limits>

namespace talmero {
namespace {

constexpr std::time_t kMinute = 60;

// Whether `when` lies in the minute that starts at `first`. The distance is taken unsigned:
// with `when` at or after `first` it is exact, however far apart the two are.
bool InMinute(std::time_t when, std::time_t first) {
  return when >= first && static_cast<std::uint64_t>(when) - static_cast<std::uint64_t>(first) <
                              static_cast<std::uint64_t>(kMinute);
}

// The last second of the minute that starts at `first`, or the last second that time_t holds.
std::time_t LastOfMinute(std::time_t first) {
  constexpr std::time_t kLatest = std::numeric_limits<std::time_t>::max();
  return first > kLatest - (kMinute - 1) ? kLatest : first + (kMinute - 1);
}

}  // namespace

std::tm ListingTimes::LocalTime(std::time_t when) {
  const bool inMinute = minute_ != Minute::kNone && InMinute(when, first_);
  // Checked at the second time in a minute, not the first: files of a minute each cost one
  // conversion.
  if (inMinute && minute_ == Minute::kUnchecked) {
    minute_ = KeepsItsOffset() ? Minute::kSteady : Minute::kChanging;
  }
  if (inMinute && minute_ == Minute::kSteady) {
    std::tm local = local_;
    local.tm_sec = static_cast<int>(when - first_);
    return local;
  }
  std::tm local{};
  const bool converted = ::localtime_r(&when, &local) != nullptr;
  if (!inMinute) {
    minute_ = converted ? Minute::kUnchecked : Minute::kNone;
    if (converted) {
      first_ = when - local.tm_sec;
      local_ = local;
    }
  }
  return local;
}

bool ListingTimes::KeepsItsOffset() const {
  const std::time_t last = LastOfMinute(first_);
  std::tm atFirst{};
  std::tm atLast{};
  return ::localtime_r(&first_, &atFirst) != nullptr && ::localtime_r(&last, &atLast) != nullptr &&
         atFirst.tm_gmtoff == local_.tm_gmtoff && atLast.tm_gmtoff == local_.tm_gmtoff;
}

std::tm ListingTimes::DosTime(std::time_t when) {
  std::tm local = LocalTime(when);
  // A time that localtime_r cannot convert (a zeroed std::tm, day 0) lies beyond one end of the
  // range: it takes the end it lies beyond.
  const bool converted = local.tm_mday != 0;
  if (converted ? local.tm_year < 80 : when < 0) {
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  } else if (!converted || local.tm_year > 199) {
    local = std::tm{};
    local.tm_year = 199;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
  }
  return local;
}

std::uint32_t DosStamp(const std::tm& time) {
  const auto field = [](int value, int bits, int shift) {
    return (static_cast<std::uint32_t>(value) & ((1u << bits) - 1)) << shift;
  };
  return field(time.tm_year - 80, 7, 25) | field(time.tm_mon + 1, 4, 21) |
         field(time.tm_mday, 5, 16) | field(time.tm_hour, 5, 11) | field(time.tm_min, 6, 5);
}

std::tm FromDosStamp(std::uint32_t stamp) {
  const auto field = [stamp](int bits, int shift) {
    return static_cast<int>((stamp >> shift) & ((1u << bits) - 1));
  };
  std::tm time{};
  time.tm_year = field(7, 25) + 80;
  time.tm_mon = field(4, 21) - 1;
  time.tm_mday = field(5, 16);
  time.tm_hour = field(5, 11);
  time.tm_min = field(6, 5);
  return time;
}

}  // namespace talmero
