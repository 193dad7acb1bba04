/*
 * Checks how host errno values turn into run error numbers, and what those numbers are called. The
 * first test feeds ErrorNumberFromErrno from a table; the second reads ErrorName directly and
 * through a RunError, which must hand back the name and place it was built with.
 */
#include "errors/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace talmero {
namespace {

TEST(DosErrorTest, HostErrorsMapThroughDosCodesToRunErrors) {
  struct Case {
    int error;
    ErrorNumber expected;
  };
  // Several causes share one number: EACCES, EPERM, EISDIR, ETXTBSY and EBUSY all expect
  // kPathFileAccessError, yet a read-only file system (EROFS) expects kPermissionDenied.
  for (const Case& item : std::initializer_list<Case>{
           {ENOENT, ErrorNumber::kFileNotFound},
           {ENOTDIR, ErrorNumber::kPathNotFound},
           {EACCES, ErrorNumber::kPathFileAccessError},
           {EPERM, ErrorNumber::kPathFileAccessError},
           {EISDIR, ErrorNumber::kPathFileAccessError},
           {ETXTBSY, ErrorNumber::kPathFileAccessError},
           {EBUSY, ErrorNumber::kPathFileAccessError},
           {EMFILE, ErrorNumber::kTooManyFiles},
           {ENFILE, ErrorNumber::kTooManyFiles},
           {ENOMEM, ErrorNumber::kOutOfMemory},
           {EROFS, ErrorNumber::kPermissionDenied},
           {ENOSPC, ErrorNumber::kDiskFull},
           {EDQUOT, ErrorNumber::kDiskFull},
           {EIO, ErrorNumber::kDiskMediaError},
           {ENXIO, ErrorNumber::kDeviceIoError},
           {ENODEV, ErrorNumber::kDeviceIoError},
           {EXDEV, ErrorNumber::kRenameAcrossDisks},
           {EINVAL, ErrorNumber::kInternalError},
       }) {
    EXPECT_EQ(ErrorNumberFromErrno(item.error), item.expected) << "errno " << item.error;
  }
}

TEST(DosErrorTest, EveryNumberHasItsName) {
  EXPECT_EQ(ErrorName(ErrorNumber::kFileNotFound), "FileNotFound");
  EXPECT_EQ(ErrorName(ErrorNumber::kInputPastEnd), "InputPastEnd");
  EXPECT_EQ(ErrorName(ErrorNumber::kPathNotFound), "PathNotFound");
  // 99 stands for a number without a name, which must still give a text.
  EXPECT_EQ(ErrorName(ErrorNumber{99}), "UnknownError");
  const RunError error(ErrorNumber::kDiskFull, Place::kWriteLine);
  EXPECT_STREQ(error.what(), "DiskFull");
  EXPECT_EQ(error.place(), Place::kWriteLine);
}

}  // namespace
}  // namespace talmero
