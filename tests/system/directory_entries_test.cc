// The entries of a scanned directory: every name and kind kept, across blocks and chunks.
#include "system/directory_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talmero {
namespace {

using Kind = DirectoryEntries::Kind;

// A name of `length` bytes in small letters that differs from every other such name of the
// same length by `seed`, spread over the whole name.
std::string NameOf(size_t length, size_t seed) {
  std::string name(length, 'a');
  for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + (seed + i * 7) % 26);
  return name;
}

TEST(DirectoryEntriesTest, EveryEntryKeepsItsNameAndKind) {
  // Names of every length up to the longest, many of them; each name and kind read back where
  // it went in.
  DirectoryEntries entries;
  const Kind kinds[] = {Kind::kRegular, Kind::kDirectory, Kind::kOther};
  constexpr size_t kCount = 5000;
  for (size_t i = 0; i < kCount; ++i) entries.Add(NameOf(1 + i % 255, i), kinds[i % 3]);
  ASSERT_EQ(entries.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(entries.name(i), NameOf(1 + i % 255, i)) << i;
    ASSERT_EQ(entries.kind(i), kinds[i % 3]) << i;
  }
  // A name longer than a host name can be is cut to 255 bytes.
  entries.Add(std::string(300, 'x'), Kind::kRegular);
  EXPECT_EQ(entries.name(kCount), std::string(255, 'x'));
}

TEST(DirectoryEntriesTest, EntriesLookedAtLaterKeepWhatTheLookFound) {
  // Links among files, across chunks: each is set to what it leads to, or kept as a failed look
  // with the errno value of its look.
  DirectoryEntries entries;
  constexpr size_t kCount = 3000;
  for (size_t i = 0; i < kCount; ++i) {
    entries.Add(NameOf(8, i), i % 5 == 0 ? Kind::kUnknown : Kind::kRegular);
  }
  for (size_t i = 0; i < kCount; i += 5) {
    if (i % 3 == 0) {
      entries.MarkLookFailed(i, 1 + static_cast<int>(i % 100));
    } else {
      entries.SetKind(i, i % 2 == 0 ? Kind::kDirectory : Kind::kNowhere);
    }
  }
  for (size_t i = 0; i < kCount; ++i) {
    const bool failed = i % 5 == 0 && i % 3 == 0;
    const Kind expected = i % 5 != 0   ? Kind::kRegular
                          : failed     ? Kind::kLookFailed
                          : i % 2 == 0 ? Kind::kDirectory
                                       : Kind::kNowhere;
    ASSERT_EQ(entries.kind(i), expected) << i;
    ASSERT_EQ(entries.lookError(i), failed ? 1 + static_cast<int>(i % 100) : 0) << i;
  }
}

}  // namespace
}  // namespace talmero
