// A listing is whole when it ends with its closing line, or, where nothing matched, with its
// heading and "File not found"; anything else was cut short.
#include "process/whole_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/run_error.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

const std::string kHeading =
    "\r\n Volume in drive C has no label\r\n Directory of  C:\\SRV\\BOARD\\IN\r\n\r\n";
const std::string kEntry = "NEWS     SDA      1234   3-07-92   2:05p\r\n";
const std::string kClosing = "        1 File(s)  12345678 bytes free\r\n";

TEST(WholeListingTest, OnlyAListingThatEndsAsDirEndsOneIsWhole) {
  struct Case {
    const char* what;
    std::string listing;
    std::string lastScreenLine;
    bool whole;
  };
  const std::string listing = kHeading + kEntry + kClosing;
  const std::vector<Case> cases = {
      {"entries and the closing line", listing, "", true},
      {"LF alone", "\n Directory of  C:\\IN\n\nNEWS SDA\n        1 File(s) 9 bytes free\n", "",
       true},
      {"nothing matched, said on the screen", kHeading, "File not found", true},
      {"nothing matched, said in the listing", kHeading + "File not found\r\n", "", true},
      {"the closing line's line end cut off", listing.substr(0, listing.size() - 2), "", false},
      {"the closing line cut", listing.substr(0, listing.size() - 10), "", false},
      {"cut behind an entry", kHeading + kEntry, "", false},
      {"cut in an entry", kHeading + kEntry.substr(0, 20), "", false},
      {"cut behind an entry, the screen saying File not found", kHeading + kEntry, "File not found",
       false},
      {"the heading alone", kHeading, "", false},
      {"the heading cut", kHeading.substr(0, 30), "File not found", false},
      {"the heading's last line cut off", kHeading.substr(0, kHeading.size() - 2), "File not found",
       false},
      {"empty", "", "File not found", false},
      {"a closing line without its count", kHeading + "         File(s)  12345678 bytes free\r\n",
       "", false},
      {"a closing line that is an entry", kHeading + "FREE     SDA  1 File(s) 9 bytes free\r\n", "",
       false},
      {"another message last", kHeading + "Path not found\r\n", "File not found", false},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(IsWholeListing(item.listing, item.lastScreenLine), item.whole) << item.what;
  }
}

TEST(WholeListingTest, TheTailIsTheListingsEndWhateverEachReadTakes) {
  testing::TempDir dir;
  const std::string path = dir / "SDAFILE.DOC";
  std::string listing = kHeading;
  for (int i = 0; i < 100; ++i) listing += kEntry;
  listing += kClosing;
  testing::WriteFile(path, listing);
  testing::FaultySystemCalls calls;
  calls.Plan({.call = testing::Call::kRead, .shortTo = 7});
  EXPECT_EQ(ReadListingTail(calls, path), listing.substr(listing.size() - kListingTail));
  testing::WriteFile(path, kHeading);
  EXPECT_EQ(ReadListingTail(calls, path), kHeading);

  calls.Plan({.call = testing::Call::kRead, .nth = 2, .error = EIO});
  try {
    ReadListingTail(calls, path);
    ADD_FAILURE() << "a failed read was taken for the listing's end";
  } catch (const RunError& error) {
    EXPECT_EQ(error.CauseLine(), "cannot read " + path + ": Input/output error");
  }
}

}  // namespace
}  // namespace talmero
