/*
 * Checks how a DOS path given to a delete is turned into a host directory and the names to remove
 * there. FindFilesToDelete only looks them up, so the files made by the fixture stay in place
 * throughout. Its PlainName argument decides whether a name without wildcards may reach a host
 * file that has no DOS name.
 */
#include "names/files_to_delete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/run_error_check.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::MakeDirectory;
using testing::RaisedBy;
using testing::TempDir;
using testing::WriteFile;

class FilesToDeleteTest : public ::testing::Test {
 protected:
  // Runs once all members are built, so dir is ready here although it is declared further down.
  void SetUp() override {
    MakeDirectory(dir / "SUB");
    for (const char* name :
         {"NEWS.TXT", "news.txt", "A.SDA", "b.sda", "long-file-name.txt", "SUB/C.SDA"}) {
      WriteFile(dir / name, "x");
    }
  }
  TempDir dir;
  CurrentDirectory here{dir.path()};
  NameResolver names;
};

TEST_F(FilesToDeleteTest, FindsWhatDelNames) {
  using enum PlainName;
  struct Case {
    const char* dosPath;
    PlainName plainName;
    std::string directory;
    std::vector<std::string> names;  // in byte order
    bool named;                      // a name without wildcards found its file
  };
  // An empty directory means that a plain name found no file. A pattern without a match, such as
  // *.DOC, still reports its directory, with no names in it.
  const std::vector<Case> cases = {
      {"NEWS.TXT", kDosNameOnly, ".", {"NEWS.TXT"}, true},
      {"*.SDA", kDosNameOnly, ".", {"A.SDA", "b.sda"}, false},
      // Of two case twins DOS sees one; a name that is no DOS name it does not see at all.
      {"*.TXT", kDosNameOnly, ".", {"NEWS.TXT"}, false},
      {"SUB\\*.*", kDosNameOnly, "SUB", {"C.SDA"}, false},
      {"SUB/C.SDA", kAnyHostName, "SUB", {"C.SDA"}, true},
      // The program may name a host file that DOS cannot; the interpreter's DEL cannot.
      {"LONG-FILE-NAME.TXT", kAnyHostName, ".", {"long-file-name.txt"}, true},
      {"LONG-FILE-NAME.TXT", kDosNameOnly, "", {}, false},
      {"SUB", kAnyHostName, "", {}, false},
      {"MISSING.TXT", kAnyHostName, "", {}, false},
      {"*.DOC", kAnyHostName, ".", {}, false},
  };
  for (const Case& item : cases) {
    // Makes the resolver drop what it learned in the case before, so that the cases do not depend
    // on their order.
    names.ForgetAll();
    FilesToDelete found =
        FindFilesToDelete(names, item.dosPath, Place::kDeleteFiles, item.plainName);
    std::sort(found.names.begin(), found.names.end());
    EXPECT_EQ(found.directory, item.directory) << item.dosPath;
    EXPECT_EQ(found.names, item.names) << item.dosPath;
    EXPECT_EQ(found.named.has_value(), item.named) << item.dosPath;
    // Guards the access to the optional: a wrong result is already reported above and must not
    // lead to reading an empty value.
    if (found.named && item.named) {
      EXPECT_EQ(found.named->leaf, item.names.front()) << item.dosPath;
    }
  }
}

TEST_F(FilesToDeleteTest, AMissingDirectoryIsNoPathAndNothingIsRemoved) {
  // The last path uses the regular file NEWS.TXT as a directory, which has to give the same error
  // as a directory that does not exist.
  for (const char* dosPath : {"NOWHERE\\*.*", "NOWHERE\\NEWS.TXT", "NEWS.TXT\\*.*"}) {
    EXPECT_EQ(RaisedBy([&] {
                FindFilesToDelete(names, dosPath, Place::kDeleteFiles, PlainName::kAnyHostName);
              }),
              ErrorNumber::kPathNotFound)
        << dosPath;
  }
  EXPECT_TRUE(testing::Exists("NEWS.TXT"));
  EXPECT_TRUE(testing::Exists("A.SDA"));
}

}  // namespace
}  // namespace talmero
