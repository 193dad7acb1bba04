#pragma once

#include <cstdint>
#include <ctime>

#include "system/host_widths.h"

namespace talmero {

// Local times for a listing, converted one after another. LocalTime(when) is what localtime_r
// gives for `when` (a zeroed std::tm where it fails). A time in the local minute of the last
// conversion takes that conversion with its seconds set, once localtime_r at the minute's
// first and last second has shown the offset from UTC alike at both ends: the offset cannot
// change inside the minute then, and no change of it (summer time, a zone's new rules) is
// missed. The ends are looked at when a second time falls in the minute, so that a listing
// costs one conversion a file where no two files share a minute, and three a minute where
// many do.
class ListingTimes {
 public:
  std::tm LocalTime(std::time_t when);

  // The local date and time of a modification, within the years 1980 to 2099 that DOS holds.
  std::tm DosTime(std::time_t when);

 private:
  // What is known of the last minute: nothing; a conversion in it, its ends not yet looked at;
  // its conversion holds for every second of it; it does not.
  enum class Minute : std::uint8_t { kNone, kUnchecked, kSteady, kChanging };
  bool KeepsItsOffset() const;

  Minute minute_ = Minute::kNone;
  std::time_t first_ = 0;  // the minute's first second
  std::tm local_{};        // the conversion of a time in it
};

// The date and time that a listing shows, as DOS keeps them in a directory entry: the date in
// the high 16 bits (years since 1980, month, day), the hour and minute in the low 16.
std::uint32_t DosStamp(const std::tm& time);
std::tm FromDosStamp(std::uint32_t stamp);  // the year, month, day, hour and minute

}  // namespace talmero
