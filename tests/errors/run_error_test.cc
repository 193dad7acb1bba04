// A RunError as it is made, whole, and its cause line, as the failure report writes it.
#include "errors/run_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace talmero {
namespace {

// A DOS name as a host path, the way a caller hands one down to be spelled.
std::string WithSlashes(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

TEST(CauseLineTest, TheHostsWordsWhatTheRunFoundOrTheErrorsOwn) {
  using enum ErrorNumber;
  struct Case {
    RunError error;
    std::string cause;
  };
  const Case cases[] = {
      {RunError(kPathFileAccessError, ErrorContext(Place::kOpenTextFile, "create", "out/A.TXT"),
                EACCES),
       "cannot create out/A.TXT: Permission denied"},
      {RunError(kInputPastEnd, ErrorContext(Place::kReadLine, "read", "in/A.SDA"), "Too short"),
       "cannot read in/A.SDA: Too short"},
      {RunError(kPathFileAccessError, ErrorContext(Place::kOpenTextFile, "create", "A.TXT"), EACCES,
                "a guess"),
       "cannot create A.TXT: Permission denied (a guess)"},
      {RunError(kDiskFull, ErrorContext(Place::kWriteLine, "write to", "A.TXT")),
       "cannot write to A.TXT: Disk full"},
      {RunError(kOutOfStringSpace, Place::kUnknown), "Out of memory for texts"},
      // A place alone: the host's words without an operation or a path.
      {RunError(kPathNotFound, Place::kOpenTextFile, ENOENT), "No such file or directory"},
      // A path handed down as asked is spelled on the host.
      {RunError(kFileNotFound, ErrorContext(Place::kOpenTextFile, "open", "IN\\A.SDA", WithSlashes),
                ENOENT),
       "cannot open IN/A.SDA: No such file or directory"},
      // An operation without a path.
      {RunError(kFileNotFound, ErrorContext(Place::kRunCommand, "run", ""),
                "No command interpreter named"),
       "cannot run: No command interpreter named"},
      // The run's own account of a step, with no operation: the account alone.
      {RunError(kFileNotFound, Place::kOpenTextFile, "no work list: dir said \"Bad\""),
       "no work list: dir said \"Bad\""},
      {RunError(kFileNotFound, ErrorContext(Place::kOpenTextFile, "open", "a\x1b[2Jb\x7f\n"),
                ENOENT),
       "cannot open a?[2Jb??: No such file or directory"},
  };
  for (const Case& item : cases) EXPECT_EQ(item.error.CauseLine(), item.cause) << item.cause;
}

TEST(RunErrorTest, HoldsWhatItWasMadeWith) {
  const RunError error(ErrorNumber::kPathFileAccessError,
                       ErrorContext(Place::kDeleteFiles, "remove", "IN\\A.SDA", WithSlashes),
                       EACCES, "Read-only");
  EXPECT_EQ(error.number(), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(error.place(), Place::kDeleteFiles);
  EXPECT_EQ(error.hostError(), EACCES);
  EXPECT_EQ(error.operation(), "remove");
  EXPECT_EQ(error.path(), "IN/A.SDA");
  EXPECT_EQ(error.reason(), "Read-only");
  EXPECT_STREQ(error.what(), "PathFileAccessError");

  // A copy, as the trap keeps one, is the same failure.
  const RunError copy = error;
  EXPECT_EQ(copy.CauseLine(), error.CauseLine());

  const RunError bare(ErrorNumber::kBadFileMode, Place::kReadLine);
  EXPECT_EQ(bare.hostError(), 0);
  EXPECT_EQ(bare.operation(), "");
  EXPECT_EQ(bare.path(), "");
  EXPECT_EQ(bare.reason(), "");
}

int spelled = 0;
std::string CountedSpelling(std::string_view name) {
  ++spelled;
  return std::string(name);
}

// A context is handed down on every call: its path is spelled only for a failure.
TEST(RunErrorTest, SpellsAHandedDownPathOnlyWhenAFailureIsMade) {
  spelled = 0;
  const ErrorContext context(Place::kOpenTextFile, "open", "A.SDA", CountedSpelling);
  EXPECT_EQ(spelled, 0);
  const RunError error(ErrorNumber::kFileNotFound, context, ENOENT);
  EXPECT_EQ(spelled, 1);
  EXPECT_EQ(error.path(), "A.SDA");
}

}  // namespace
}  // namespace talmero
