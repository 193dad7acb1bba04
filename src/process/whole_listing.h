#pragma once

#include <string>
#include <string_view>

#include "system/system_calls.h"

namespace talmero {

// How much of a listing's end tells whether it is whole: its closing line, or, where nothing
// matched, its heading (the directory's line is 255 characters at most) and "File not found".
inline constexpr size_t kListingTail = 1024;

// Whether the DIR listing that ends with `tail` (its last kListingTail bytes, or all of it) is
// whole: it ends with its closing line ("        3 File(s)  12345678 bytes free"), or, where
// nothing matched, with its heading and "File not found", that line being the listing's last
// or `lastScreenLine`, the last line the command wrote to the screen. Every line ends with its
// line end (CR LF; LF alone is taken too). Anything else was cut short.
bool IsWholeListing(std::string_view tail, std::string_view lastScreenLine);

// The last kListingTail bytes (or all) of the file at the host path `path`, read through
// `calls` without blocking. Raises the host's failure about "read" the path (an ending signal
// that interrupted a call: RunEnding).
std::string ReadListingTail(SystemCalls& calls, const std::string& path);

}  // namespace talmero
