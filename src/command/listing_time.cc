#include "command/listing_time.h"

#include <cstdint>

namespace talmero {

std::tm DosTime(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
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

std::uint32_t ListingStamps::Of(std::time_t when) {
  Converted& slot = converted_[static_cast<std::uint64_t>(when) % converted_.size()];
  if (!slot.filled || slot.when != when) slot = {when, DosStamp(DosTime(when)), true};
  return slot.stamp;
}

}  // namespace talmero
