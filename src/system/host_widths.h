#pragma once

#include <sys/types.h>

#include <ctime>

// File offsets and times are 64 bits wide on every architecture (the build defines
// _FILE_OFFSET_BITS=64 and _TIME_BITS=64), so that a file of 2 GiB or more, or one dated
// after 2038, is looked at, read and listed on a 32-bit host as on a 64-bit one. A build
// without them does not compile.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits wide: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits wide: build with _TIME_BITS=64");
