// The disk files that names find: a failed look is never a read-only file or a missing one, and
// no output open writes through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// An output open of a name that is a link: the link is replaced, what it led to left alone.
TEST_F(DiskFilesTest, AnOutputOpenReplacesALinkAndLeavesWhatItLedTo) {
  ASSERT_EQ(::link((dir / "in/NEWS.SDA").c_str(), (dir / "in/HARD.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("GONE.SDA", (dir / "in/DANGLING.TXT").c_str()), 0);
  for (const char* name : {"LINK.TXT", "HARD.TXT", "DANGLING.TXT"}) {
    const HostName host = names.Resolve(std::string("IN\\") + name, Place::kUnknown);
    ASSERT_TRUE(host.exists) << name;
    struct stat status;
    const OutputOpen opened = OpenForOutput(names, host, status, Place::kUnknown);
    ASSERT_GE(opened.descriptor, 0) << name;
    EXPECT_TRUE(opened.created) << name;
    ASSERT_EQ(::write(opened.descriptor, "new", 3), 3);
    ::close(opened.descriptor);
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
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 1);
  // A file with one name is opened as it is, and a read-only one behind a link is refused.
  WriteFile(dir / "in/PLAIN.TXT", "plain");
  struct stat status;
  const OutputOpen plain = OpenForOutput(names, names.Resolve("IN\\PLAIN.TXT", Place::kUnknown),
                                         status, Place::kUnknown);
  ASSERT_GE(plain.descriptor, 0);
  EXPECT_FALSE(plain.created);
  ::close(plain.descriptor);
  ASSERT_EQ(::chmod((dir / "in/NEWS.SDA").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("NEWS.SDA", (dir / "in/RO.TXT").c_str()), 0);
  ASSERT_EQ(::link((dir / "in/NEWS.SDA").c_str(), (dir / "in/ROHARD.TXT").c_str()), 0);
  names.ForgetAll();
  for (const char* name : {"RO.TXT", "ROHARD.TXT"}) {
    const HostName host = names.Resolve(std::string("IN\\") + name, Place::kUnknown);
    // Refused by the program (for root as well), or by the host's open for another user.
    EXPECT_EQ(RaisedBy([&] {
                const OutputOpen opened = OpenForOutput(names, host, status, Place::kUnknown);
                if (opened.descriptor < 0)
                  throw HostError(errno, Place::kUnknown, "open", host.path);
                ::close(opened.descriptor);
              }),
              ErrorNumber::kPathFileAccessError)
        << name;
    EXPECT_TRUE(testing::Exists(host.path)) << name;
  }
}

}  // namespace
}  // namespace talmero
