#pragma once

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

}  // namespace talmero
