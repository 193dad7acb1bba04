#pragma once

#include <cstdint>
#include <ctime>

namespace talmero {

// Local times for a listing, converted one after another. LocalTime(when) is what localtime_r
// gives for `when` (a zeroed std::tm where it fails), but a time in the local minute of the
// last time converted takes that conversion with its seconds set, where localtime_r at the
// minute's first and last second shows that same minute, at the same offset from UTC: the
// offset cannot change inside it then, and a change of time zone rules (summer time, a
// zone's new offset) is never missed. A listing of files made within a minute costs three
// conversions instead of one a file; one of files in minutes of their own, one a file.
class ListingTimes {
 public:
  std::tm LocalTime(std::time_t when);

  // The local date and time of a modification, within the years 1980 to 2099 that DOS holds.
  std::tm DosTime(std::time_t when);

 private:
  // What is known of the last minute: nothing; a conversion in it, not yet checked; checked,
  // and its conversion holds for every second of it; checked, and it does not.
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
