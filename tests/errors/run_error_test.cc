// The cause line of a RunError, as the failure report writes it.
#include "errors/run_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace talmero {
namespace {

// The line starts with "cannot" and About's verb and name, then a colon and the reason. The host's
// text for errno is the reason if there is one, and Because then adds a note in parentheses.
// Without errno, Because gives the reason, and without that the error's own text, such as "Disk
// full".
TEST(CauseLineTest, TheHostsWordsWhatTheRunFoundOrTheErrorsOwn) {
  using enum ErrorNumber;
  struct Case {
    RunError error;
    std::string cause;
  };
  // Without About the "cannot" part drops out, as in the kOutOfStringSpace row. In the last row
  // ESC, DEL and the newline each become "?" while "[2J" stays, so this name can neither start an
  // escape sequence nor break the line.
  const Case cases[] = {
      {RunError(kPathFileAccessError, Place::kOpenTextFile, EACCES).About("create", "out/A.TXT"),
       "cannot create out/A.TXT: Permission denied"},
      {RunError(kInputPastEnd, Place::kReadLine).About("read", "in/A.SDA").Because("Too short"),
       "cannot read in/A.SDA: Too short"},
      {RunError(kPathFileAccessError, Place::kOpenTextFile, EACCES)
           .About("create", "A.TXT")
           .Because("a guess"),
       "cannot create A.TXT: Permission denied (a guess)"},
      {RunError(kDiskFull, Place::kWriteLine).About("write to", "A.TXT"),
       "cannot write to A.TXT: Disk full"},
      {RunError(kOutOfStringSpace, Place::kUnknown), "Out of memory for texts"},
      // Nearest the host first: what is said later does not change it.
      {RunError(kFileNotFound, Place::kOpenTextFile, ENOENT)
           .About("open", "in/A.SDA")
           .About("open", "IN/A.SDA")
           .Because("first")
           .Because("second"),
       "cannot open in/A.SDA: No such file or directory (first)"},
      // The run's own account replaces everything.
      {RunError(kFileNotFound, Place::kOpenTextFile, ENOENT)
           .About("open", "SDAFILE.DOC")
           .Explain("no work list: dir said \"Bad\""),
       "no work list: dir said \"Bad\""},
      {RunError(kFileNotFound, Place::kOpenTextFile, ENOENT).About("open", "a\x1b[2Jb\x7f\n"),
       "cannot open a?[2Jb??: No such file or directory"},
  };
  for (const Case& item : cases) EXPECT_EQ(item.error.CauseLine(), item.cause) << item.cause;
}

}  // namespace
}  // namespace talmero
