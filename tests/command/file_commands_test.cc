#include "command/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::RunInterpreter;
using testing::TempDir;
using testing::WriteFile;

TEST(RenameTest, RenamesWithinTheDirectory) {
  TempDir dir;
  WriteFile(dir / "temp.lst", "work list");
  const auto result = RunInterpreter("ren temp.lst sdafile.doc", dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(testing::ExistsInAnyCase(dir / "temp.lst"));
  EXPECT_EQ(ReadFile(testing::InAnyCase(dir / "sdafile.doc")), "work list");
}

TEST(RenameTest, RefusesToReplaceOrToRenameWhatIsMissing) {
  TempDir dir;
  WriteFile(dir / "temp.lst", "new");
  WriteFile(dir / "SDAFILE.DOC", "old");
  for (const char* line : {"ren temp.lst sdafile.doc", "ren gone.lst other.doc"}) {
    const auto result = RunInterpreter(line, dir.path());
    EXPECT_EQ(result.err, "Duplicate file name or File not found\r\n") << line;
    EXPECT_EQ(result.exitStatus, 1) << line;
  }
  EXPECT_EQ(ReadFile(dir / "temp.lst"), "new");
  EXPECT_EQ(ReadFile(dir / "SDAFILE.DOC"), "old");
  EXPECT_FALSE(Exists(dir / "other.doc"));
  EXPECT_EQ(RunInterpreter("ren temp.lst", dir.path()).err, "Invalid number of parameters\r\n");
}

TEST(DeleteTest, DeletesEveryMatchAndNothingElse) {
  TempDir dir;
  for (const char* name : {"A.$$$", "b.$$$", "LOCKED.$$$", "KEEP.TXT", "X.$$"}) {
    WriteFile(dir / name, "x");
  }
  ::chmod((dir / "LOCKED.$$$").c_str(), 0444);
  testing::MakeDirectory(dir / "SUB.$$$");
  const auto result = RunInterpreter("del *.$$$", dir.path());
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(Exists(dir / "A.$$$"));
  EXPECT_FALSE(Exists(dir / "b.$$$"));
  EXPECT_TRUE(Exists(dir / "LOCKED.$$$"));
  EXPECT_TRUE(Exists(dir / "KEEP.TXT"));
  EXPECT_TRUE(Exists(dir / "X.$$"));
  EXPECT_TRUE(Exists(dir / "SUB.$$$"));
}

TEST(DeleteTest, ReportsWhenNothingWasDeleted) {
  TempDir dir;
  WriteFile(dir / "LOCKED.$$$", "x");
  ::chmod((dir / "LOCKED.$$$").c_str(), 0444);
  EXPECT_EQ(RunInterpreter("del *.$$$", dir.path()).err, "Access denied\r\n");
  EXPECT_TRUE(Exists(dir / "LOCKED.$$$"));
  EXPECT_EQ(RunInterpreter("del *.zzz", dir.path()).err, "File not found\r\n");
  EXPECT_EQ(RunInterpreter("del", dir.path()).err, "Required parameter missing\r\n");
  EXPECT_EQ(RunInterpreter("del nodir\\*.*", dir.path()).err, "Path not found\r\n");
}

}  // namespace
}  // namespace talmero
