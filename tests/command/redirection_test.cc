// The interpreter's "> file" and ">> file": what it writes to, what it refuses, and what a
// failure leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "command/interpreter.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Exists;
using testing::ExistsInAnyCase;
using testing::Fault;
using testing::LinesOf;
using testing::ReadFile;
using testing::RunInterpreter;
using testing::TempDir;
using testing::WriteFile;

TEST(RedirectionTest, ATargetThatIsNoFileIsRefusedWithoutWaiting) {
  TempDir dir;
  WriteFile(dir / "NEWS.SDA", "x");
  // Opening a FIFO for writing normally blocks until something opens it for reading. Nothing reads
  // this one, so an interpreter that opened it without precaution would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir / "PIPE.LST").c_str(), 0644), 0);
  // The device is the opposite case: it opens at once and accepts every write, so only a look at
  // what the link leads to can tell that it is no regular file.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "ZERO.LST").c_str()), 0);
  for (const char* line : {"dir *.sda > pipe.lst", "dir *.sda >> PIPE.LST", "dir *.sda > zero.lst",
                           "dir *.sda >> zero.lst"}) {
    const auto result = RunInterpreter(line, dir.path());
    EXPECT_EQ(result.exitStatus, 1) << line;
    EXPECT_EQ(result.err, "Access denied\r\n") << line;
  }
  struct stat status;
  // Being refused is not enough: `>` replaces some targets, such as links to files, so this shows
  // that the FIFO was not swapped for a regular file on the way to the error.
  ASSERT_EQ(::stat((dir / "PIPE.LST").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));  // left as it was
}

TEST(RedirectionTest, NulDiscardsInAnyCaseWithAnyExtension) {
  TempDir dir;
  WriteFile(dir / "NEWS.SDA", "x");
  // This directory has to exist for `in\nul.lst` to succeed. A device name does not excuse a bad
  // path, as the `nodir\nul` check at the end shows.
  testing::MakeDirectory(dir / "in");
  for (const char* line :
       {"dir *.sda > NUL", "dir *.sda > nul", "dir *.sda >> Nul.Txt", "dir *.sda > in\\nul.lst"}) {
    const auto result = RunInterpreter(line, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << line;
    // With standard output empty and no file found below, the listing can have gone neither to the
    // screen nor to disk.
    EXPECT_EQ(result.out, "") << line;
    EXPECT_EQ(result.err, "") << line;
  }
  EXPECT_FALSE(ExistsInAnyCase(dir / "nul"));
  EXPECT_FALSE(ExistsInAnyCase(dir / "nul.txt"));
  EXPECT_FALSE(ExistsInAnyCase(dir / "in/nul.lst"));
  EXPECT_EQ(RunInterpreter("dir *.sda > nodir\\nul", dir.path()).err, "Path not found\r\n");
}

TEST(RedirectionTest, WritingReplacesEveryCaseTwinAppendingNone) {
  TempDir dir;
  WriteFile(dir / "NEWS.SDA", "x");
  // The three names differ only in case, so this test needs a file system that tells them apart.
  // The name in capitals is the one that survives and receives the listing.
  WriteFile(dir / "SDAFILE.DOC", "stale upper\r\n");
  WriteFile(dir / "sdafile.doc", "stale lower\r\n");
  WriteFile(dir / "SdaFile.Doc", "stale mixed\r\n");
  EXPECT_EQ(RunInterpreter("dir *.sda > sdafile.doc", dir.path()).exitStatus, 0);
  EXPECT_NE(ReadFile(dir / "SDAFILE.DOC").find("NEWS     SDA"), std::string::npos);
  EXPECT_FALSE(Exists(dir / "sdafile.doc"));
  EXPECT_FALSE(Exists(dir / "SdaFile.Doc"));
  // The twin left then takes the new name: REN finds it free.
  WriteFile(dir / "temp.lst", "fresh\r\n");
  // One DEL must be enough to free the name. If `>` had left a second twin behind, the REN after
  // it would fail as a duplicate.
  EXPECT_EQ(RunInterpreter("del sdafile.doc", dir.path()).exitStatus, 0);
  EXPECT_EQ(RunInterpreter("ren temp.lst sdafile.doc", dir.path()).exitStatus, 0);
  EXPECT_EQ(ReadFile(testing::InAnyCase(dir / "sdafile.doc")), "fresh\r\n");

  WriteFile(dir / "LOG.LST", "upper\r\n");
  WriteFile(dir / "log.lst", "lower\r\n");
  EXPECT_EQ(RunInterpreter("dir *.sda >> log.lst", dir.path()).exitStatus, 0);
  // The command spells `log.lst` exactly, yet the file in capitals is the one extended: a typed
  // name is matched to the capitals first, and the lower-case twin keeps its text.
  EXPECT_EQ(ReadFile(dir / "log.lst"), "lower\r\n");
  EXPECT_TRUE(ReadFile(dir / "LOG.LST").starts_with("upper\r\n"));
}

TEST(RedirectionTest, ATargetThatIsALinkIsReplacedNeverWrittenThrough) {
  TempDir dir;
  WriteFile(dir / "NEWS.SDA", "x");
  WriteFile(dir / "OTHER.DOC", "other\r\n");
  ASSERT_EQ(::symlink("OTHER.DOC", (dir / "SOFT.LST").c_str()), 0);
  // A hard link shares its contents with OTHER.DOC, so cutting the target in place would destroy
  // the other file as well. The name has to be given a new file instead.
  ASSERT_EQ(::link((dir / "OTHER.DOC").c_str(), (dir / "HARD.LST").c_str()), 0);
  // A dangling link: creating a file through it would bring GONE.DOC into being, which is checked
  // after the loop.
  ASSERT_EQ(::symlink("GONE.DOC", (dir / "GONE.LST").c_str()), 0);
  for (const char* name : {"soft.lst", "hard.lst", "gone.lst"}) {
    const auto result = RunInterpreter(std::string("dir *.sda > ") + name, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << name;
    const std::string made = testing::InAnyCase(dir / name);
    EXPECT_NE(ReadFile(made).find("NEWS     SDA"), std::string::npos) << name;
    struct stat status;
    // `lstat` looks at the name itself, where `stat` would follow a surviving symbolic link and
    // report a regular file. The link count of 1 rules out the hard link, since OTHER.DOC and
    // HARD.LST began with a count of 2.
    ASSERT_EQ(::lstat(made.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1) << name;
  }
  EXPECT_EQ(ReadFile(dir / "OTHER.DOC"), "other\r\n");
  EXPECT_FALSE(Exists(dir / "GONE.DOC"));
  // Appending goes through a link: it only adds lines.
  ASSERT_EQ(::symlink("OTHER.DOC", (dir / "ADD.LST").c_str()), 0);
  EXPECT_EQ(RunInterpreter("dir *.sda >> add.lst", dir.path()).exitStatus, 0);
  // A listing starts with an empty line, hence the second line break between the old text and the
  // volume line.
  EXPECT_TRUE(ReadFile(dir / "OTHER.DOC").starts_with("other\r\n\r\n Volume"));
}

// A board under a long path: the heading would be longer than a DOS reader takes a line.
TEST(RedirectionTest, NoLineOfAListingIsLongerThan255Characters) {
  TempDir dir;
  std::string deep = dir.path();
  // Each round adds 41 characters, so the path ends between 300 and 340 long, while each single
  // name stays well within what file systems allow. Directories are made one level at a time
  // because each needs its parent.
  while (deep.size() < 300) {
    deep += "/" + std::string(40, 'd');
    testing::MakeDirectory(deep);
  }
  WriteFile(deep + "/NEWS.SDA", "x");
  const auto result = RunInterpreter("dir *.sda > LIST.TXT", deep);
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = LinesOf(ReadFile(deep + "/LIST.TXT"));
  ASSERT_EQ(lines.size(), 6u);
  // Exactly 255 means that the heading is cut at the limit and still takes one line. Wrapping it
  // would also break the count of six.
  EXPECT_EQ(lines[2].size(), 255u);
  EXPECT_TRUE(lines[2].starts_with(" Directory of  C:\\")) << lines[2];
  EXPECT_TRUE(lines[4].starts_with("NEWS     SDA")) << lines[4];
  for (const std::string& line : lines) EXPECT_LE(line.size(), 255u) << line;
}

// Failures that the host reports after the command did its work, or while it took back a
// failed command's target: each is a failure of the command, and said.
TEST(RedirectionTest, NoFailureOfTheTargetIsSwallowed) {
  struct Case {
    const char* name;
    const char* line;
    Fault fault;
    const char* message;
    bool listLeft;  // LIST.TXT is still there: said, as it could not be removed
    bool oldKept;   // OLD.TXT still holds its old listing; else it is gone
  };
  for (const Case& item : {
           Case{"the close of the target fails",
                "dir *.sda > LIST.TXT",
                {.call = Call::kClose, .error = EIO, .pathPart = "LIST.TXT"},
                "General failure\r\n",
                false,
                true},
           Case{"a failed listing cannot be removed",
                "dir nodir\\*.sda > LIST.TXT",
                {.call = Call::kUnlink, .error = EACCES, .pathPart = "LIST.TXT"},
                "Path not found\r\nAccess denied\r\n",
                true,
                true},
           // An old target that cannot be looked at or lose its name is left as it was.
           Case{"an old target cannot be looked at",
                "dir *.sda > OLD.TXT",
                {.call = Call::kLstat, .error = EIO, .pathPart = "OLD.TXT"},
                "File creation error\r\n",
                false,
                true},
           Case{"an old target cannot be replaced",
                "dir *.sda > OLD.TXT",
                {.call = Call::kRename, .error = EIO, .pathPart = "OLD.TXT"},
                "File creation error\r\n",
                false,
                true},
           Case{"a new target cannot be written",
                "dir *.sda > LIST.TXT",
                {.call = Call::kWrite, .error = EIO, .pathPart = "LIST.TXT"},
                "General failure\r\n",
                false,
                true},
       }) {
    TempDir dir;
    testing::CurrentDirectory here(dir.path());
    WriteFile("NEWS.SDA", "x");
    WriteFile("OLD.TXT", "old\r\n");
    testing::FaultySystemCalls calls;
    calls.Plan(item.fault);
    testing::CapturedOutput output;
    EXPECT_EQ(RunCommandLine(item.line, output.out(), output.err(), calls), 1) << item.name;
    EXPECT_EQ(output.Err(), item.message) << item.name;
    EXPECT_EQ(Exists("LIST.TXT"), item.listLeft) << item.name;
    if (item.oldKept) {
      EXPECT_EQ(ReadFile("OLD.TXT"), "old\r\n") << item.name;
    } else {
      EXPECT_FALSE(Exists("OLD.TXT")) << item.name;  // its old listing never passes for one
    }
  }
}

// A cut that a signal interrupts is made again: the cut of an old target written in place (its
// name may not be taken), and a taken-back append.
TEST(RedirectionTest, AnInterruptedCutIsMadeAgain) {
  TempDir dir;
  testing::CurrentDirectory here(dir.path());
  WriteFile("NEWS.SDA", "x");
  WriteFile("OLD.TXT", "old\r\n");
  WriteFile("LOG.TXT", "kept\r\n");
  testing::FaultySystemCalls calls;
  calls.Plan({.call = Call::kRename, .error = EPERM, .pathPart = "OLD.TXT"});
  calls.Plan({.call = Call::kTruncate, .error = EINTR, .pathPart = "OLD.TXT"});
  calls.Plan({.call = Call::kTruncate, .error = EINTR, .pathPart = "LOG.TXT"});
  calls.Plan({.call = Call::kWrite, .error = EIO, .pathPart = "LOG.TXT"});
  testing::CapturedOutput output;
  EXPECT_EQ(RunCommandLine("dir *.sda > OLD.TXT", output.out(), output.err(), calls), 0);
  EXPECT_NE(ReadFile("OLD.TXT").find("NEWS     SDA"), std::string::npos);
  EXPECT_EQ(ReadFile("OLD.TXT").find("old"), std::string::npos);
  EXPECT_EQ(RunCommandLine("dir *.sda >> LOG.TXT", output.out(), output.err(), calls), 1);
  EXPECT_EQ(ReadFile("LOG.TXT"), "kept\r\n");
  EXPECT_EQ(calls.Count(Call::kTruncate), 4);
}

}  // namespace
}  // namespace talmero
