#include "command/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "command/interpreter.h"
#include "support/faulty_system_calls.h"
#include "support/run_detached.h"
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

// REN on file systems that refuse the atomic no-replace rename (network shares), and on
// those that have no hard links either: the file is still renamed, and still never replaces.
TEST(RenameFallbackTest, RenamesWithoutReplacingWhereTheFileSystemCannotDoItAtomically) {
  struct Case {
    const char* name;
    std::vector<testing::Fault> faults;
  };
  const testing::Fault noAtomicRename{
      .call = testing::Call::kRenameNoReplace, .error = EINVAL, .everyTime = true};
  const testing::Fault noHardLinks{.call = testing::Call::kLink, .error = EPERM, .everyTime = true};
  for (const Case& item : {Case{"no atomic rename", {noAtomicRename}},
                           Case{"no hard links either", {noAtomicRename, noHardLinks}}}) {
    TempDir dir;
    testing::CurrentDirectory here(dir.path());
    WriteFile("TEMP.LST", "work list");
    WriteFile("TAKEN.DOC", "someone else's");
    testing::FaultySystemCalls calls;
    for (const testing::Fault& fault : item.faults) calls.Plan(fault);
    testing::CapturedOutput output;
    EXPECT_EQ(RunCommandLine("ren temp.lst taken.doc", output.out(), output.err(), calls), 1)
        << item.name;
    EXPECT_EQ(output.Err(), "Duplicate file name or File not found\r\n") << item.name;
    EXPECT_EQ(ReadFile("TAKEN.DOC"), "someone else's") << item.name;
    EXPECT_EQ(RunCommandLine("ren temp.lst sdafile.doc", output.out(), output.err(), calls), 0)
        << item.name;
    EXPECT_EQ(ReadFile("SDAFILE.DOC"), "work list") << item.name;
    EXPECT_FALSE(Exists("TEMP.LST")) << item.name;
    EXPECT_GE(calls.Count(testing::Call::kRenameNoReplace), 1) << item.name;
  }
}

// Linked under the new name, the old one could not be removed: that is no rename, and the
// new name goes again.
TEST(RenameFallbackTest, AnOldNameThatCannotBeRemovedAfterTheLinkIsAFailure) {
  TempDir dir;
  testing::CurrentDirectory here(dir.path());
  WriteFile("TEMP.LST", "work list");
  testing::FaultySystemCalls calls;
  calls.Plan({.call = testing::Call::kRenameNoReplace, .error = EINVAL, .everyTime = true});
  calls.Plan({.call = testing::Call::kUnlink, .error = EACCES, .pathPart = "TEMP.LST"});
  testing::CapturedOutput output;
  EXPECT_EQ(RunCommandLine("ren temp.lst sdafile.doc", output.out(), output.err(), calls), 1);
  EXPECT_EQ(output.Err(), "Access denied\r\n");
  EXPECT_EQ(ReadFile("TEMP.LST"), "work list");
  EXPECT_FALSE(testing::ExistsInAnyCase("sdafile.doc"));
  EXPECT_EQ(calls.Count(testing::Call::kLink), 1);
}

TEST(DeleteTest, SeesTheNamesThatDirSees) {
  TempDir dir;
  WriteFile(dir / "long name.$$$", "x");
  WriteFile(dir / "TWIN.$$$", "upper");
  WriteFile(dir / "twin.$$$", "lower");
  EXPECT_EQ(RunInterpreter("del \"long name.$$$\"", dir.path()).exitStatus, 1);
  EXPECT_EQ(RunInterpreter("del long", dir.path()).err, "File not found\r\n");
  EXPECT_EQ(RunInterpreter("del *.$$$", dir.path()).exitStatus, 0);
  EXPECT_TRUE(Exists(dir / "long name.$$$"));  // no DOS name: neither listed nor deleted
  EXPECT_FALSE(Exists(dir / "TWIN.$$$"));      // the twin that DIR lists
  EXPECT_TRUE(Exists(dir / "twin.$$$"));
}

// In a directory that may be entered but not read, run as a user without privileges (root may
// read any directory): a name missing under its exact name may be there in other letters.
// In a directory that may be entered but not read, run as a user without privileges (root may
// read any directory): a name missing under its exact name (in capitals, as DOS commands look
// names up) may be there in other letters.
TEST(UnreadableDirectoryTest, AnExactMissIsAccessDeniedAndAnExactNameIsFound) {
  const std::optional<testing::User> user = testing::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "this machine has no unprivileged user (nobody) to run as";
  TempDir place;
  ::chmod(place.path().c_str(), 0755);
  const std::string dir = place / "dir";
  testing::MakeDirectory(dir);
  testing::MakeDirectory(dir + "/sub");
  for (const char* name : {"a.txt", "C.TXT", "D.TXT"}) WriteFile(dir + "/" + name, name);
  for (const char* name : {"", "/sub", "/a.txt", "/C.TXT", "/D.TXT"}) {
    ASSERT_EQ(::lchown((dir + name).c_str(), user->uid, user->gid), 0) << name;
  }
  struct Case {
    const char* line;
    int exitStatus;
    std::string err;
  };
  const Case cases[] = {
      {"del a.txt", 1, "Access denied\r\n"},
      {"ren a.txt b.txt", 1, "Access denied\r\n"},
      {"dir sub\\*.*", 1, "Access denied\r\n"},  // a directory on the way
      {"ren d.txt e.txt", 0, ""},
      {"del c.txt", 0, ""},
  };
  ::chmod(dir.c_str(), 0333);
  for (const Case& item : cases) {
    const testing::DetachedResult result = testing::RunDetached(
        {TALMERO_COMMAND, "/C", item.line}, {.workingDirectory = dir, .user = *user});
    EXPECT_EQ(result.exitStatus, item.exitStatus) << item.line;
    EXPECT_EQ(result.err, item.err) << item.line;
  }
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "a.txt");
  EXPECT_EQ(ReadFile(dir + "/E.TXT"), "D.TXT");
  EXPECT_FALSE(Exists(dir + "/D.TXT"));
  EXPECT_FALSE(Exists(dir + "/C.TXT"));
}

}  // namespace
}  // namespace talmero
