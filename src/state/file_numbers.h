#pragma once

namespace talmero {

// The fixed file numbers of a run; at most these four are open at once. Each step opens what
// it needs under its number and closes it itself, but for the conversion: it leaves the .SDA
// and the .TXT file open, and the driver closes them after the entry's log line.
namespace file_number {
// The configuration file, then the raw listing "sdafile.doc", then the work list.
inline constexpr int kConfiguration = 1;
inline constexpr int kListing = 1;
inline constexpr int kWorkList = 1;
// "temp.lst" while the work list is built, then the activity log for each entry.
inline constexpr int kTempList = 2;
inline constexpr int kLog = 2;
// The .SDA file being converted.
inline constexpr int kSda = 3;
// The .TXT file being written.
inline constexpr int kTxt = 4;
}  // namespace file_number

}  // namespace talmero
