// What DOS sees of a real host directory: one entry for each DOS name, the one that the look-up
// in capitals finds, and every other host name with the reason it is not listed.
#include "names/dos_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::TempDir;

// Host directories list their entries in no fixed order, so both sides are sorted before they are
// compared. The argument is a copy, and the caller's list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The flags in visible run parallel to the host entries: flag i belongs to the name at index i.
std::vector<std::string> VisibleNames(const DosDirectory& directory) {
  std::vector<std::string> names;
  for (size_t i = 0; i < directory.host.size(); ++i) {
    if (directory.visible[i]) names.emplace_back(directory.host.name(i));
  }
  return names;
}

std::vector<std::string> NotListedLines(const DosDirectory& directory) {
  std::vector<std::string> lines;
  // No separator is added, because the reason brings its own leading blank: "zz" and " has the DOS
  // name of ZZ and is not listed" make one sentence.
  for (const NotListed& hidden : directory.notListed) lines.push_back(hidden.name + hidden.reason);
  return lines;
}

// In each case visible and notListed together account for all the files: three twins give one
// visible name and two lines with a reason.
TEST(DosDirectoryTest, OneEntryForEachDosNameAndAReasonForEveryOther) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> visible;
    std::vector<std::string> notListed;
  };
  // Byte order puts capitals before small letters. So Mixed.sda wins over mIXED.SDA, although the
  // latter has more capitals: M (0x4D) comes before m (0x6D) at the first byte.
  const std::vector<Case> cases = {
      {"names in capitals alone",
       {"NEWS.SDA", "README", "X.$$$"},
       {"NEWS.SDA", "README", "X.$$$"},
       {}},
      {"names in small letters alone", {"news.sda", "Mixed.Sda"}, {"Mixed.Sda", "news.sda"}, {}},
      {"the name in capitals among its twins",
       {"news.sda", "NEWS.SDA", "News.Sda"},
       {"NEWS.SDA"},
       {"News.Sda has the DOS name of NEWS.SDA and is not listed",
        "news.sda has the DOS name of NEWS.SDA and is not listed"}},
      {"small letters from a to z",
       {"ZZ", "zz", "AA.1", "aa.1"},
       {"AA.1", "ZZ"},
       {"aa.1 has the DOS name of AA.1 and is not listed",
        "zz has the DOS name of ZZ and is not listed"}},
      {"twins without the name in capitals: the first in byte order",
       {"mixed.sda", "mIXED.SDA", "Mixed.sda"},
       {"Mixed.sda"},
       {"mIXED.SDA has the DOS name of Mixed.sda and is not listed",
        "mixed.sda has the DOS name of Mixed.sda and is not listed"}},
      {"names that DOS cannot have",
       {"long file name.sda", "NEWS.SDAX", "a.b.c", "OK.TXT"},
       {"OK.TXT"},
       {"NEWS.SDAX has no DOS name and is not listed", "a.b.c has no DOS name and is not listed",
        "long file name.sda has no DOS name and is not listed"}},
  };
  for (const Case& item : cases) {
    // Each case needs a directory of its own, or files of an earlier case would show up as extra
    // names or twins.
    TempDir dir;
    for (const std::string& file : item.files) testing::WriteFile(dir / file, "x");
    const DosDirectory directory =
        ReadDosDirectory(RealSystemCalls(), dir.path(), Place::kNameResolver);
    EXPECT_EQ(Sorted(VisibleNames(directory)), Sorted(item.visible)) << item.what;
    // The count is kept apart from the flags and has to agree with them.
    EXPECT_EQ(directory.visibleCount, item.visible.size()) << item.what;
    EXPECT_EQ(Sorted(NotListedLines(directory)), Sorted(item.notListed)) << item.what;
  }
}

TEST(DosDirectoryTest, DirectoriesAreSeenAndOtherKindsAreNot) {
  TempDir dir;
  testing::MakeDirectory(dir / "SUB");
  testing::WriteFile(dir / "FILE.SDA", "x");
  // A FIFO with a perfectly good DOS name: its kind alone keeps it out of the list.
  ASSERT_EQ(::mkfifo((dir / "PIPE.SDA").c_str(), 0644), 0);
  const DosDirectory directory =
      ReadDosDirectory(RealSystemCalls(), dir.path(), Place::kNameResolver);
  EXPECT_EQ(Sorted(VisibleNames(directory)), Sorted({"FILE.SDA", "SUB"}));
  EXPECT_EQ(NotListedLines(directory),
            std::vector<std::string>{"PIPE.SDA is no file or directory and is not listed"});
  // SUB is visible to DOS and fits *.*, yet it is left out here, because MatchingFiles returns
  // regular files only.
  EXPECT_EQ(MatchingFiles(RealSystemCalls(), dir.path(), "*.*", Place::kNameResolver),
            std::vector<std::string>{"FILE.SDA"});
}

TEST(DosDirectoryTest, MatchingFilesAreTheRegularFilesThatDosSeesAndThePatternTakes) {
  TempDir dir;
  for (const char* file : {"NEWS.SDA", "news.sda", "Old.Sda", "NOTE.TXT", "long name.sda"}) {
    testing::WriteFile(dir / file, "x");
  }
  // Two names that end in .sda are missing on purpose: news.sda is hidden behind its twin
  // NEWS.SDA, and "long name.sda" has no DOS name. Old.Sda has no twin in capitals, so it stays,
  // in its host spelling.
  EXPECT_EQ(Sorted(MatchingFiles(RealSystemCalls(), dir.path(), "*.SDA", Place::kNameResolver)),
            Sorted({"NEWS.SDA", "Old.Sda"}));
  // The pattern is in small letters and the file in capitals; "?" takes the O.
  EXPECT_EQ(MatchingFiles(RealSystemCalls(), dir.path(), "n?te.*", Place::kNameResolver),
            std::vector<std::string>{"NOTE.TXT"});
}

}  // namespace
}  // namespace talmero
