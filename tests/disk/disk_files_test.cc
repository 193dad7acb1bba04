// The disk files that names find: a failed look is never a read-only file or a missing one, and
// every output open writes a new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "disk/output_file.h"
#include "disk/read_only.h"
#include "errors/dos_error.h"
#include "names/name_resolver.h"
#include "support/faulty_system_calls.h"
#include "support/linked_inbound.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::CauseRaisedBy;
using testing::RaisedBy;
using testing::ReadFile;
using testing::WriteFile;

using DiskFilesTest = testing::LinkedInboundTest;

TEST_F(DiskFilesTest, AFailedLookIsNoReadOnlyFileAndNoMissingOne) {
  FailLooksAt("NEWS.SDA", EIO);
  EXPECT_EQ(CauseRaisedBy([&] { IsReadOnlyFile(calls, "in/NEWS.SDA", Place::kUnknown); }),
            "cannot look at in/NEWS.SDA: Input/output error");
  EXPECT_EQ(RemoveUnlessReadOnly(calls, "in/NEWS.SDA"), Removal::kFailed);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(testing::Exists(dir / "in/NEWS.SDA"));
  EXPECT_FALSE(IsReadOnlyFile(calls, "in/GONE.SDA", Place::kUnknown));  // gone: not read-only
}

// What an open for writing said, and the name it opened.
struct Written {
  OutputOpen opened;
  HostName host;
};

// Opens IN\`name` for writing through `names`, writes "new" and closes it.
Written WriteNew(
    NameResolver& names, const std::string& name,
    const BeingRead& beingRead = [](const std::string&, const struct stat&) { return false; }) {
  Written written;
  written.opened = OpenForWriting(names, "IN\\" + name, written.host, Place::kUnknown,
                                  NameResolver::Misses::kTrustScan, beingRead);
  EXPECT_EQ(::write(written.opened.descriptor, "new", 3), 3);
  ::close(written.opened.descriptor);
  return written;
}

// Every name that an output open writes holds a new file: a link, a file of several names and
// a plain file alike lose their name, and what they held is left as it was, also for a reader
// that has it open.
TEST_F(DiskFilesTest, AnOutputOpenWritesANewFileUnderEveryNameThatMayBeWritten) {
  ASSERT_EQ(::link((dir / "in/NEWS.SDA").c_str(), (dir / "in/HARD.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("GONE.SDA", (dir / "in/DANGLING.TXT").c_str()), 0);
  WriteFile(dir / "in/PLAIN.TXT", "plain, the old text");
  const int oldReader = ::open((dir / "in/PLAIN.TXT").c_str(), O_RDONLY);
  ASSERT_GE(oldReader, 0);
  for (const char* name : {"LINK.TXT", "HARD.TXT", "DANGLING.TXT", "PLAIN.TXT", "NEW.TXT"}) {
    const auto [opened, host] = WriteNew(names, name);
    EXPECT_TRUE(opened.created) << name;
    EXPECT_FALSE(opened.device) << name;  // it lies on its directory's file system
    EXPECT_EQ(ReadFile(host.path), "new") << name;
    struct stat made;
    ASSERT_EQ(::lstat(host.path.c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode) && made.st_nlink == 1) << name;
    // The scan knows it without another one.
    const HostName again = names.Resolve(std::string("IN\\") + name, Place::kUnknown);
    EXPECT_TRUE(again.exists && again.isRegular) << name;
  }
  EXPECT_EQ(ReadFile(dir / "in/NEWS.SDA"), "news");
  EXPECT_FALSE(testing::Exists(dir / "in/GONE.SDA"));
  char old[64] = {};
  EXPECT_EQ(::pread(oldReader, old, sizeof old, 0), 19);
  EXPECT_STREQ(old, "plain, the old text");
  ::close(oldReader);
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 1);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "in")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();  // nothing left beside
  }
}

// What may not be written is refused before anything changes: a read-only file (also behind a
// link or under another name), a directory, a FIFO and the file being read.
TEST_F(DiskFilesTest, AnOutputOpenRefusesWhatMayNotBeWrittenAndChangesNothing) {
  ASSERT_EQ(::chmod((dir / "in/NEWS.SDA").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("NEWS.SDA", (dir / "in/RO.TXT").c_str()), 0);
  ASSERT_EQ(::link((dir / "in/NEWS.SDA").c_str(), (dir / "in/ROHARD.TXT").c_str()), 0);
  testing::MakeDirectory(dir / "in/SUB.TXT");
  ASSERT_EQ(::mkfifo((dir / "in/FIFO.TXT").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("FIFO.TXT", (dir / "in/TOFIFO.TXT").c_str()), 0);
  WriteFile(dir / "in/READ.TXT", "being read");
  struct stat read;
  ASSERT_EQ(::stat((dir / "in/READ.TXT").c_str(), &read), 0);
  const auto isRead = [&](const std::string&, const struct stat& status) {
    return status.st_ino == read.st_ino && status.st_dev == read.st_dev;
  };
  const struct {
    const char* name;
    const char* cause;
  } cases[] = {
      {"RO.TXT", "cannot create in/RO.TXT: Read-only file (no write permission for its owner)"},
      {"ROHARD.TXT",
       "cannot create in/ROHARD.TXT: Read-only file (no write permission for its owner)"},
      {"SUB.TXT", "cannot create in/SUB.TXT: Is a directory"},
      {"FIFO.TXT", "cannot create in/FIFO.TXT: Not a regular file"},
      {"TOFIFO.TXT", "cannot create in/TOFIFO.TXT: Not a regular file"},
      {"READ.TXT", "cannot create in/READ.TXT: Is the file being read"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(CauseRaisedBy([&] { WriteNew(names, item.name, isRead); }), item.cause) << item.name;
    EXPECT_TRUE(testing::Exists(dir / ("in/" + std::string(item.name)))) << item.name;
  }
  EXPECT_EQ(ReadFile(dir / "in/NEWS.SDA"), "news");
  EXPECT_EQ(ReadFile(dir / "in/READ.TXT"), "being read");
  EXPECT_EQ(calls.Count(Call::kRename), 0);
}

// Where the new file may not take the old one's name (a sticky directory, another user's
// file), a file of one name is cut and written in place; one of several names is a failure.
TEST_F(DiskFilesTest, AFileWhoseNameMayNotBeRemovedIsWrittenInPlace) {
  WriteFile(dir / "in/KEPT.TXT", "the old text, longer");
  struct stat before;
  ASSERT_EQ(::stat((dir / "in/KEPT.TXT").c_str(), &before), 0);
  calls.Plan({.call = Call::kRename, .error = EPERM, .everyTime = true});
  const OutputOpen opened = WriteNew(names, "KEPT.TXT").opened;
  EXPECT_FALSE(opened.created);
  EXPECT_EQ(opened.device, before.st_dev);
  EXPECT_EQ(ReadFile(dir / "in/KEPT.TXT"), "new");
  struct stat after;
  ASSERT_EQ(::stat((dir / "in/KEPT.TXT").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(::link((dir / "in/KEPT.TXT").c_str(), (dir / "in/OTHER.TXT").c_str()), 0);
  EXPECT_EQ(CauseRaisedBy([&] { WriteNew(names, "KEPT.TXT"); }),
            "cannot replace in/KEPT.TXT: Operation not permitted");
  EXPECT_EQ(ReadFile(dir / "in/OTHER.TXT"), "new");
}

// A name that another program makes between the look-up and the create is looked at and
// replaced like any other: the later writer wins, and nothing is left beside it. Boards that
// make the same names at once, and a killed run, may leave files beside a name: passed by.
TEST_F(DiskFilesTest, ANameMadeMeanwhileIsReplacedAndAFileLeftBesideItIsPassedBy) {
  int made = 0;
  calls.Plan({.call = Call::kOpen, .pathPart = "in/RACE.TXT", .wholePath = true, .before = [&] {
                WriteFile(dir / "in/RACE.TXT", "other " + std::to_string(++made));
              }});
  WriteNew(names, "RACE.TXT");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ReadFile(dir / "in/RACE.TXT"), "new");
  EXPECT_FALSE(testing::Exists(dir / "in/.RACE.TXT.new"));
  WriteFile(dir / "in/.RACE.TXT.new", "left by a killed run");
  WriteNew(names, "RACE.TXT");
  EXPECT_EQ(ReadFile(dir / "in/RACE.TXT"), "new");
  EXPECT_EQ(ReadFile(dir / "in/.RACE.TXT.new"), "left by a killed run");
  EXPECT_FALSE(testing::Exists(dir / "in/.RACE.TXT.new1"));
}

}  // namespace
}  // namespace talmero
