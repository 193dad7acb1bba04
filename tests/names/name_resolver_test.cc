#include "names/name_resolver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::CurrentDirectory;
using testing::MakeDirectory;
using testing::TempDir;
using testing::WriteFile;

// The DOS form of a host path: a drive and backslashes.
std::string DosForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + path;
}

class NameResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir / "srv/opus/in");
    WriteFile(dir / "srv/opus/in/news.sda", "n");
    WriteFile(dir / "srv/opus/in/Mixed.Sda", "m");
  }
  TempDir dir;
  NameResolver names;
};

TEST_F(NameResolverTest, FindsUpperCasedNamesThroughEitherSeparatorAndADrive) {
  const std::string want = dir / "srv/opus/in/news.sda";
  for (const std::string& given : {
           std::string(dir / "SRV/OPUS/IN/NEWS.SDA"),
           DosForm(dir.path()) + "\\SRV\\OPUS\\IN\\NEWS.SDA",
           "  " + DosForm(dir.path()) + "\\SRV   \\OPUS\\IN   \\NEWS.SDA   ",
           DosForm(dir.path()) + "/srv\\OPUS/in\\\\NeWs.SdA",
       }) {
    const HostName host = names.Resolve(given, Place::kUnknown);
    EXPECT_TRUE(host.exists) << given;
    EXPECT_EQ(host.path, want) << given;
  }
}

// One HostName looked up into again and again ends as a fresh look-up would make it, whatever
// the look-up before found: a file, a miss, a directory, a link that leads nowhere, a root.
TEST_F(NameResolverTest, ALookUpIntoAHostNameLeavesNothingOfTheOneBefore) {
  ASSERT_EQ(::symlink("gone", (dir / "srv/opus/in/LOST.SDA").c_str()), 0);
  const CurrentDirectory here(dir.path());
  const std::string in = DosForm(dir.path()) + "\\SRV\\OPUS\\IN";
  HostName host;
  for (const std::string& given :
       {in + "\\NEWS.SDA", in + "\\GONE.SDA", in, in + "\\LOST.SDA", std::string("C:\\"),
        in + "\\MIXED.SDA", in + "\\GONE.SDA", std::string("NOPE.SDA"), in + "\\..\\IN"}) {
    names.ResolveInto(host, given, Place::kUnknown, NameResolver::Misses::kCheck);
    const HostName fresh = names.Resolve(given, Place::kUnknown);
    EXPECT_EQ(host.path, fresh.path) << given;
    EXPECT_EQ(host.directory, fresh.directory) << given;
    EXPECT_EQ(host.leaf, fresh.leaf) << given;
    EXPECT_EQ(host.exists, fresh.exists) << given;
    EXPECT_EQ(host.isDirectory, fresh.isDirectory) << given;
    EXPECT_EQ(host.isRegular, fresh.isRegular) << given;
    EXPECT_EQ(host.mode, fresh.mode) << given;
    EXPECT_EQ(host.leadsNowhere, fresh.leadsNowhere) << given;
    EXPECT_EQ(host.missInUnreadableDirectory, fresh.missInUnreadableDirectory) << given;
  }
}

TEST_F(NameResolverTest, ExactMatchFirstThenTheFirstInByteOrder) {
  WriteFile(dir / "srv/opus/in/NEWS.SDA", "upper");
  WriteFile(dir / "srv/opus/in/nEWS.sda", "other");
  EXPECT_EQ(names.Resolve(dir / "srv/opus/in/nEWS.sda", Place::kUnknown).leaf, "nEWS.sda");
  EXPECT_EQ(names.Resolve(dir / "srv/opus/in/News.Sda", Place::kUnknown).leaf, "NEWS.SDA");
  EXPECT_EQ(names.Resolve(dir / "srv/opus/in/MIXED.SDA", Place::kUnknown).leaf, "Mixed.Sda");
}

TEST_F(NameResolverTest, AfterAScanAnExactNameStillWinsOverItsCaseTwins) {
  const std::string in = dir / "srv/opus/in";
  WriteFile(in + "/NEWS.SDA", "upper");
  WriteFile(in + "/News.sda", "mixed");
  // No exact match: the directory is scanned, and the first twin in byte order answers.
  EXPECT_EQ(names.Resolve(in + "/nEWS.SDA", Place::kUnknown).leaf, "NEWS.SDA");
  for (const char* twin : {"news.sda", "News.sda", "NEWS.SDA"}) {
    EXPECT_EQ(names.Resolve(in + "/" + twin, Place::kUnknown).leaf, twin) << twin;
  }
}

TEST_F(NameResolverTest, PathNotFoundApartFromFileNotFound) {
  const HostName missingFile = names.Resolve(dir / "SRV/OPUS/IN/GONE.SDA", Place::kUnknown);
  EXPECT_FALSE(missingFile.exists);
  EXPECT_EQ(missingFile.path, dir / "srv/opus/in/GONE.SDA");  // created as given

  for (const std::string& given :
       {dir / "SRV/NOPE/X.SDA", dir / "SRV/OPUS/IN/NEWS.SDA/X", dir / "SRV/OPUS/IN/NEWS.SDA/"}) {
    try {
      names.Resolve(given, Place::kUnknown);
      ADD_FAILURE() << given;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::kPathNotFound) << given;
    }
  }
}

TEST_F(NameResolverTest, RelativeNamesAndTheCurrentDirectory) {
  CurrentDirectory here(dir / "srv/opus");
  EXPECT_EQ(names.Resolve("IN\\NEWS.SDA", Place::kUnknown).path, "in/news.sda");
  EXPECT_EQ(names.Resolve("sdafile.doc", Place::kUnknown).path, "sdafile.doc");
  EXPECT_EQ(names.Resolve("", Place::kUnknown).path, ".");
}

TEST_F(NameResolverTest, CacheIsKeptTrueByWhatTheProgramTellsIt) {
  const std::string in = dir / "srv/opus/in";
  EXPECT_FALSE(names.Resolve(in + "/FRESH.TXT", Place::kUnknown).exists);  // scans `in`
  WriteFile(in + "/fresh.txt", "");
  names.NoteCreated(in, "fresh.txt");
  EXPECT_EQ(names.Resolve(in + "/FRESH.TXT", Place::kUnknown).leaf, "fresh.txt");

  WriteFile(in + "/later.txt", "");  // made by another program, which changes the directory
  testing::SetModified(in, 2001, 2, 3, 4, 5);
  EXPECT_EQ(names.Resolve(in + "/LATER.TXT", Place::kUnknown).leaf, "later.txt");

  WriteFile(in + "/third.txt", "");
  names.ForgetAll();
  EXPECT_EQ(names.Resolve(in + "/THIRD.TXT", Place::kUnknown).leaf, "third.txt");
}

// The texts one after the other.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  ((text += parts), ...);
  return text;
}

// A resolver on logged system calls, in a board directory with the inbound directory in
// small letters.
class ResolvedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir / "in");
    MakeDirectory(dir / "sub");
    MakeDirectory(dir / "srv/in");
    for (int i = 0; i < 10; ++i) WriteFile(dir / Cat("in/f", std::to_string(i), ".sda"), "f");
    WriteFile(dir / "srv/in/x.sda", "x");
  }
  std::string PathOf(const std::string& dosName) {
    return names.Resolve(dosName, Place::kUnknown).path;
  }
  TempDir dir;
  CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  NameResolver names{calls};
};

TEST_F(ResolvedDirectoryTest, ADirectoryPartIsLookedUpOnceForAllItsFiles) {
  // ".." is asked of the host each time it is looked up: the count shows the look-ups.
  int afterTheFirst = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string leaf = Cat("f", std::to_string(i), ".sda");
    EXPECT_EQ(PathOf(Cat("SUB\\..\\IN\\", leaf)), Cat("sub/../in/", leaf));
    if (i == 0) afterTheFirst = calls.Count(Call::kStat, "sub/..");
  }
  EXPECT_EQ(calls.Count(Call::kStat, "sub/.."), afterTheFirst);

  // More directory parts than are remembered, in turn: each still finds its own directory.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"IN\\", "in/f1.sda"},
      {"SUB\\..\\IN\\", "sub/../in/f1.sda"},
      {"SRV\\IN\\", "srv/in/F1.SDA"},
      {"in/", "in/f1.sda"},
      {"SUB\\", "sub/F1.SDA"},
      {"SRV\\", "srv/F1.SDA"},
      {"  SRV  \\", "srv/F1.SDA"},
      {Cat("\\", dir.path().substr(1), "\\IN\\"), dir / "in/f1.sda"},
      {Cat("C:", dir.path(), "/SRV/IN/"), dir / "srv/in/F1.SDA"},
  };
  // Four of them are remembered together: going from one to the other looks up none again.
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(PathOf(parts[i].first + "F1.SDA"), parts[i].second);
  }
  EXPECT_EQ(calls.Count(Call::kStat, "sub/.."), afterTheFirst);
  for (int round = 0; round < 3; ++round) {
    for (const auto& [part, path] : parts) EXPECT_EQ(PathOf(part + "F1.SDA"), path) << part;
  }
}

TEST_F(ResolvedDirectoryTest, ARememberedDirectoryGoesWhenADirectoryOnItsWayChanges) {
  struct Case {
    const char* what;
    std::string dosName;
    std::string before;
    std::string after;
    std::function<void(NameResolver&, const TempDir&)> change;
  };
  // Each change makes an exact twin of a directory on the way, then lets the resolver know
  // of it in one of the ways it learns of changes.
  const std::vector<Case> cases = {
      {"the program removed a name there", "IN\\F1.SDA", "in/f1.sda", "IN/F1.SDA",
       [](NameResolver& names, const TempDir&) { names.NoteRemoved("."); }},
      {"a miss there made it scan the directory again", "IN\\F1.SDA", "in/f1.sda", "IN/F1.SDA",
       [](NameResolver& names, const TempDir& dir) {
         testing::SetModified(dir.path(), 2001, 2, 3, 4, 5);
         EXPECT_FALSE(names.Resolve("GONE.CFG", Place::kUnknown).exists);
       }},
      {"a miss deeper on the way", "SRV\\IN\\X.SDA", "srv/in/x.sda", "srv/IN/X.SDA",
       [](NameResolver& names, const TempDir& dir) {
         testing::SetModified(dir / "srv", 2001, 2, 3, 4, 5);
         EXPECT_FALSE(names.Resolve("SRV\\GONE.CFG", Place::kUnknown).exists);
       }},
      {"every cache dropped", "IN\\F1.SDA", "in/f1.sda", "IN/F1.SDA",
       [](NameResolver& names, const TempDir&) { names.ForgetAll(); }},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    TempDir board;
    CurrentDirectory inBoard(board.path());
    MakeDirectory(board / "in");
    MakeDirectory(board / "srv/in");
    WriteFile(board / "in/f1.sda", "");
    WriteFile(board / "srv/in/x.sda", "");
    NameResolver fresh(calls);
    EXPECT_EQ(fresh.Resolve(item.dosName, Place::kUnknown).path, item.before) << item.what;
    // Another program makes the exact name: not seen while nothing on the way changed.
    const std::string twin = item.after.substr(0, item.after.rfind('/'));
    MakeDirectory(board / twin);
    WriteFile(board / item.after, "");
    EXPECT_EQ(fresh.Resolve(item.dosName, Place::kUnknown).path, item.before) << item.what;
    try {
      item.change(fresh, board);
    } catch (const RunError& error) {
      ADD_FAILURE() << "change " << error.what();
    }
    EXPECT_EQ(fresh.Resolve(item.dosName, Place::kUnknown).path, item.after) << item.what;
  }
}

TEST_F(ResolvedDirectoryTest, AFileTheProgramMakesOnTheWayIsSeenAtOnce) {
  EXPECT_EQ(PathOf("IN\\F1.SDA"), "in/f1.sda");
  // The program writes a file whose name is the exact name of that directory: from now on the
  // look-up finds the file, which is no directory.
  WriteFile(dir / "IN", "");
  names.NoteCreated(".", "IN");
  try {
    names.Resolve("IN\\F1.SDA", Place::kUnknown);
    ADD_FAILURE() << "the directory part still went to in/";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kPathNotFound);
  }
  EXPECT_EQ(PathOf("SRV\\IN\\X.SDA"), "srv/in/x.sda");
}

TEST_F(ResolvedDirectoryTest, AFileMadeWhereADirectoryPartWasLookedUpLaterIsSeenToo) {
  // Files made in in/, where no directory part was looked up, change no resolved part; then a
  // part is resolved through in/ ("IN\\SUB\\"), and a file made in in/ must change it.
  MakeDirectory(dir / "in/sub");
  EXPECT_EQ(PathOf("IN\\F1.SDA"), "in/f1.sda");
  for (const char* made : {"A.TXT", "B.TXT"}) {
    WriteFile(dir / Cat("in/", made), "");
    names.NoteCreated("in", made);
  }
  EXPECT_EQ(PathOf("IN\\SUB\\X.SDA"), "in/sub/X.SDA");
  WriteFile(dir / "in/SUB", "");
  names.NoteCreated("in", "SUB");
  try {
    names.Resolve("IN\\SUB\\X.SDA", Place::kUnknown);
    ADD_FAILURE() << "the directory part still went to in/sub/";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kPathNotFound);
  }
}

TEST_F(ResolvedDirectoryTest, AnExactNameServesUntilOneIsMissingInItsDirectory) {
  // The host path that the exact spelling of `dosName` has.
  const auto exactPath = [&](std::string_view dosName) {
    const std::optional<ExactSpelling> exact = names.ExactName(dosName, Place::kUnknown);
    return exact ? JoinHostPath(*exact->directory, exact->leaf) : std::string();
  };
  const std::optional<ExactSpelling> exact = names.ExactName("IN\\F1.SDA", Place::kUnknown);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exactPath("IN\\F1.SDA"), "in/F1.SDA");  // the leaf as given, in the directory as found
  EXPECT_EQ(*exact->directory, "in");
  EXPECT_EQ(exact->leaf, "F1.SDA");
  EXPECT_EQ(exactPath("IN\\f1.sda"), "in/f1.sda");
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 0);  // no scan of the leaf's directory

  // Names that only a whole look-up can take.
  for (const char* whole : {"F1.SDA", "IN\\", "IN\\..", "IN\\.", "IN\\   "}) {
    EXPECT_FALSE(names.ExactName(whole, Place::kUnknown).has_value()) << whole;
  }
  try {
    names.ExactName("NOPE\\F1.SDA", Place::kUnknown);
    ADD_FAILURE() << "a missing directory was no failure";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kPathNotFound);
  }

  names.NoteExactMiss(*exact->directory);
  EXPECT_FALSE(names.ExactName("IN\\F2.SDA", Place::kUnknown).has_value());
  EXPECT_FALSE(names.ExactName("in/F2.SDA   ", Place::kUnknown).has_value());
  // Another directory still serves exact names.
  ASSERT_TRUE(names.ExactName("SRV\\IN\\X.SDA", Place::kUnknown).has_value());
  EXPECT_EQ(exactPath("SRV\\IN\\X.SDA"), "srv/in/X.SDA");
}

}  // namespace
}  // namespace talmero
