#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "system/host_widths.h"

namespace talmero {

// The local date and time of a modification (localtime_r), within the years 1980 to 2099 that
// DOS holds: a time before them, or one that cannot be converted and lies before the epoch,
// is the first minute of 1980, any other beyond them the last minute of 2099.
std::tm DosTime(std::time_t when);

// The date and time that a listing shows, as DOS keeps them in a directory entry: the date in
// the high 16 bits (years since 1980, month, day), the hour and minute in the low 16.
std::uint32_t DosStamp(const std::tm& time);
std::tm FromDosStamp(std::uint32_t stamp);  // the year, month, day, hour and minute

// DosStamp(DosTime(when)), keeping the stamp of each second converted until a second 64 apart
// takes its place: files that arrive together share a few seconds, and each second costs one
// conversion. Exact, being the same second. Saves 3.9% of a run's user instructions at 10,000
// files (bench/speed_paths.py).
class ListingStamps {
 public:
  std::uint32_t Of(std::time_t when);

 private:
  struct Converted {
    std::time_t when;
    std::uint32_t stamp;
    bool filled;
  };
  std::array<Converted, 64> converted_{};  // a second's in its place modulo 64
};

}  // namespace talmero
