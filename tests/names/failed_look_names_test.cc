// Look-ups that meet entries they could not look at and directories whose time cannot be read:
// a failed look is never a missing file or a time of zero.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "errors/dos_error.h"
#include "names/dos_directory.h"
#include "names/files_to_delete.h"
#include "names/name_resolver.h"
#include "support/faulty_system_calls.h"
#include "support/linked_inbound.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::CauseRaisedBy;
using testing::Fault;
using testing::RaisedBy;
using testing::WriteFile;

using FailedLookNamesTest = testing::LinkedInboundTest;

TEST_F(FailedLookNamesTest, TheScanMarksWhatItCouldNotLookAtWithItsError) {
  FailLooksAt("LINK.SDA", EIO);
  DirectoryEntries entries;
  ASSERT_EQ(ScanDirectory(calls, "in", entries), 0);
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name(entries.name(i));
    const DirectoryEntries::Kind kind = entries.kind(i);
    if (name == "LINK.SDA") {
      EXPECT_EQ(kind, DirectoryEntries::Kind::kLookFailed);
      EXPECT_EQ(entries.lookError(i), EIO);
    } else {
      EXPECT_EQ(kind, DirectoryEntries::Kind::kRegular) << name;  // a link to a file is that file
      EXPECT_EQ(entries.lookError(i), 0) << name;
    }
  }
  // The scan itself looks at no regular file, only at what a link leads to.
  EXPECT_EQ(calls.Count(Call::kStat, "NEWS.SDA"), 0);
}

TEST_F(FailedLookNamesTest, AnInterruptedScanIsMadeAgain) {
  calls.Plan(Fault{.call = Call::kReadDirectory, .error = EINTR, .pathPart = "in"});
  EXPECT_TRUE(names.Resolve("IN\\LINK.SDA", Place::kUnknown).isRegular);
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 2);
}

TEST_F(FailedLookNamesTest, ALookUpRaisesAFailedLookAtTheNameItFinds) {
  FailLooksAt("LINK.SDA", EIO);
  EXPECT_EQ(CauseRaisedBy([&] { names.Resolve("IN\\LINK.SDA", Place::kUnknown); }),
            "cannot look at in/LINK.SDA: Input/output error");
  // Another name in the directory is found as ever.
  const HostName other = names.Resolve("IN\\LINK.TXT", Place::kUnknown);
  EXPECT_TRUE(other.exists && other.isRegular);
  // A pattern that matches it fails; one that does not, does not.
  EXPECT_EQ(RaisedBy([&] { MatchingFiles(calls, "in", "*.SDA", Place::kUnknown); }),
            ErrorNumber::kDiskMediaError);
  EXPECT_EQ(MatchingFiles(calls, "in", "*.TXT", Place::kUnknown),
            std::vector<std::string>{"LINK.TXT"});
  EXPECT_EQ(RaisedBy([&] {
              FindFilesToDelete(names, "IN\\*.SDA", Place::kUnknown, PlainName::kAnyHostName);
            }),
            ErrorNumber::kDiskMediaError);
}

TEST_F(FailedLookNamesTest, ANameThatCannotBeLookedAtByItsNatureIsNoFile) {
  for (int error : {ELOOP, ENAMETOOLONG}) {
    testing::FaultySystemCalls faulty;
    faulty.Plan(Fault{.call = Call::kStat,
                      .error = error,
                      .pathPart = "in/LINK.SDA",
                      .everyTime = true,
                      .wholePath = true});
    NameResolver resolver(faulty);
    const HostName found = resolver.Resolve("IN\\LINK.SDA", Place::kUnknown);
    EXPECT_TRUE(found.exists) << error;
    EXPECT_FALSE(found.isRegular || found.isDirectory) << error;
    const DosDirectory directory = ReadDosDirectory(faulty, "in", Place::kUnknown);
    ASSERT_EQ(directory.notListed.size(), 1u) << error;
    EXPECT_EQ(directory.notListed[0].name, "LINK.SDA");
    EXPECT_EQ(directory.notListed[0].why,
              "cannot be looked at (" + std::string(std::strerror(error)) + ")");
  }
}

TEST_F(FailedLookNamesTest, ADirectoryWhoseTimeCannotBeReadIsScannedAgainOnAMiss) {
  calls.Plan(Fault{
      .call = Call::kStat, .error = EIO, .pathPart = "in", .everyTime = true, .wholePath = true});
  EXPECT_TRUE(names.Resolve("IN\\NEWS.SDA", Place::kUnknown).exists);
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 1);
  WriteFile(dir / "in/LATE.SDA", "late");
  // Two times that could not be read are never taken for no change.
  EXPECT_TRUE(names.Resolve("IN\\LATE.SDA", Place::kUnknown).exists);
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 2);
}

}  // namespace
}  // namespace talmero
