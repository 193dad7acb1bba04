// The real program on a Linux host: shared logs, two runs at once, permissions, full disks,
// missing directories, case twins and names that are no files.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <regex>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/run_detached.h"
#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Converted;
using testing::Exists;
using testing::ExistsInAnyCase;
using testing::LinesOf;
using testing::MakeBoard;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::ReadFile;
using testing::RunUnderPty;
using testing::SdaName;
using testing::TempDir;
using testing::WriteFile;

const std::regex kLogLine(
    "\\+ \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TALMERO Processing [a-z0-9\\\\/._-]+\\.sda");

PtyScreen RunIn(const std::string& root, PtyOptions options = {}) {
  options.workingDirectory = root;
  return RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
}

void ExpectCantFindAFile(const PtyScreen& screen) {
  EXPECT_EQ(screen.RowTrimmed(3), "Can't find a file!!!");
  EXPECT_EQ(screen.exitStatus, 1);
}

void ExpectGeneralScreen(const PtyScreen& screen) {
  EXPECT_EQ(screen.RowTrimmed(3), "What the heck WAS that error, Bud?");
  EXPECT_EQ(screen.exitStatus, 1);
}

// Every .TXT file of the board is whole.
void ExpectWholeTxtFiles(const std::string& root, int files, int lines) {
  for (int i = 0; i < files; ++i) {
    ASSERT_EQ(ReadFile(root + "/out/" + SdaName(i) + ".TXT"), Converted(SdaName(i), lines)) << i;
  }
}

TEST(SharedLogTest, TwoBoardsAppendToOneLogWithoutLosingALine) {
  TempDir root;
  const std::string log = root / "SHARED.LOG";
  for (const char* board : {"a", "b"}) MakeBoard(root / board, 3000, 3, log);
  testing::DetachedRun first({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root / "a"});
  testing::DetachedRun second({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root / "b"});
  EXPECT_EQ(first.Finish().exitStatus, 0);
  EXPECT_EQ(second.Finish().exitStatus, 0);
  const std::vector<std::string> lines = LinesOf(ReadFile(log));
  EXPECT_EQ(lines.size(), 6000u);
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, kLogLine)) << line;
}

TEST(SharedLogTest, TwoRunsOnOneBoardTakeTurns) {
  TempDir root;
  MakeBoard(root.path(), 3000, 4);
  testing::DetachedRun first({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
  testing::DetachedRun second({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
  EXPECT_EQ(first.Finish().exitStatus, 0);
  EXPECT_EQ(second.Finish().exitStatus, 0);
  ExpectWholeTxtFiles(root.path(), 3000, 4);
  const std::vector<std::string> lines = LinesOf(ReadFile(root / "ACT.LOG"));
  ASSERT_EQ(lines.size(), 6000u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string wanted = "in\\" + testing::LowerName(SdaName(static_cast<int>(i % 3000)));
    ASSERT_TRUE(lines[i].ends_with(wanted + ".sda")) << i << ": " << lines[i];
  }
  EXPECT_FALSE(ExistsInAnyCase(root / "sdafile.doc"));
  EXPECT_FALSE(ExistsInAnyCase(root / "temp.lst"));
}

TEST(LogFileTest, ALogThatMayOnlyBeWrittenIsAppendedTo) {
  const std::optional<testing::User> user = testing::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "this machine has no unprivileged user (nobody) to run as";
  TempDir root;
  MakeBoard(root.path(), 2, 3);
  for (const std::string& path : {root.path(), root / "in", root / "out"}) {
    ::chmod(path.c_str(), 0777);
  }
  WriteFile(root / "ACT.LOG", "+ 01 Jan 00:00:00 TALMERO Processing in\\old.sda\r\n");
  // Owner write only: as root the owner is root, and others may write; the user may not read.
  ::chmod((root / "ACT.LOG").c_str(), ::geteuid() == 0 ? 0222 : 0200);
  const testing::DetachedResult result = testing::RunDetached(
      {TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path(), .user = user});
  ::chmod((root / "ACT.LOG").c_str(), 0644);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> lines = LinesOf(ReadFile(root / "ACT.LOG"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].ends_with("in\\m0000001.sda")) << lines[2];
}

TEST(OutputDirectoryTest, OneThatMayBeWrittenAndSearchedButNotReadReceivesTheFiles) {
  const std::optional<testing::User> user = testing::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "this machine has no unprivileged user (nobody) to run as";
  TempDir root;
  MakeBoard(root.path(), 2, 3);
  for (const std::string& path : {root.path(), root / "in", root / "out"}) {
    ::chmod(path.c_str(), 0777);
  }
  // Write and search, no read: the files are made under their names as given, and the flush
  // at the end cannot open the directory to stand for its file system.
  ::chmod((root / "out").c_str(), 0333);
  const testing::DetachedResult result = testing::RunDetached(
      {TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path(), .user = user});
  ::chmod((root / "out").c_str(), 0755);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ReadFile(root / ("out/" + testing::SdaName(i) + ".TXT")),
              testing::Converted(testing::SdaName(i), 3));
  }
}

TEST(LogFileTest, NewLinesTakeThePlaceOfTheControlZsThatEndTheLog) {
  TempDir root;
  MakeBoard(root.path(), 1, 3);
  WriteFile(root / "ACT.LOG", "old line\r\n\x1a\x1a\x1a");
  EXPECT_EQ(RunIn(root.path()).exitStatus, 0);
  const std::string log = ReadFile(root / "ACT.LOG");
  EXPECT_TRUE(log.starts_with("old line\r\n+ ")) << log;
  EXPECT_EQ(LinesOf(log).size(), 2u);
  EXPECT_EQ(log.find('\x1a'), std::string::npos);
}

TEST(FullDiskTest, AFileSizeLimitUnderTheOutputDirectoryLeavesWholeLines) {
  TempDir root;
  MakeBoard(root.path(), 3, 8000);  // about 150 KB a file: several blocks, several writes
  PtyOptions options;
  options.fileSizeLimit = 100000;  // the listing fits; no .TXT file does
  const PtyScreen screen = RunIn(root.path(), options);
  ExpectGeneralScreen(screen);
  const std::string cut = ReadFile(root / "out/M0000000.TXT");
  EXPECT_GT(cut.size(), 0u);
  EXPECT_TRUE(cut.ends_with("\r\n"));
  EXPECT_TRUE(Converted(SdaName(0), 8000).starts_with(cut));
  EXPECT_LT(cut.size(), 100000u);
  EXPECT_FALSE(Exists(root / "out/M0000001.TXT"));
  EXPECT_FALSE(ExistsInAnyCase(root / "act.log"));
}

TEST(ListingTest, NoListingMeansCantFindAFile) {
  struct Case {
    const char* name;
    std::string configuration;
    long fileSizeLimit;
  };
  for (const Case& item : {
           Case{"a missing inbound directory", "NEWDIR gone\r\nOUTDIR out\r\n", -1},
           Case{"an inbound path that names a file", "NEWDIR TALMERO.CFG\r\nOUTDIR out\r\n", -1},
           Case{"a file-size limit that cuts the listing", "NEWDIR in\r\nOUTDIR out\r\n", 50000},
       }) {
    TempDir root;
    MakeBoard(root.path(), 3000, 2);
    WriteFile(root / "TALMERO.CFG", item.configuration);
    PtyOptions options;
    options.fileSizeLimit = item.fileSizeLimit;
    const PtyScreen screen = RunIn(root.path(), options);
    ExpectCantFindAFile(screen);
    EXPECT_FALSE(ExistsInAnyCase(root / "sdafile.doc")) << item.name;
    EXPECT_FALSE(Exists(root / "out/M0000000.TXT")) << item.name;
  }
}

TEST(ListingTest, ACommandTooLongOrHoldingANulIsNeverRun) {
  // Cut at 255 characters, the first would lose the program's own redirection and keep the
  // configuration's; cut at the NUL, the second would too.
  const std::string tooLong = "NEWDIR in\\ > VICTIM.TXT " + std::string(280, ' ') + "\r\n";
  const std::string withNul = "NEWDIR in\\ > VICTIM.TXT" + std::string(1, '\0') + "\r\n";
  for (const std::string& configuration : {tooLong, withNul}) {
    TempDir root;
    MakeBoard(root.path(), 2, 2);
    WriteFile(root / "TALMERO.CFG", configuration);
    WriteFile(root / "VICTIM.TXT", "kept\r\n");
    ExpectGeneralScreen(RunIn(root.path()));
    EXPECT_EQ(ReadFile(root / "VICTIM.TXT"), "kept\r\n");
    EXPECT_FALSE(ExistsInAnyCase(root / "sdafile.doc"));
  }
}

TEST(NamesTest, CaseTwinsAndNamesThatAreNoFiles) {
  TempDir root;
  MakeBoard(root.path(), 1, 3);
  WriteFile(root / "in/NEWS.SDA", "upper 1\r\nupper 2\r\n");
  WriteFile(root / "in/news.sda", "lower 1\r\nlower 2\r\n");
  WriteFile(root / "in/News.Sda", "mixed 1\r\nmixed 2\r\n");
  ASSERT_EQ(::mkfifo((root / "in/PIPE.SDA").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (root / "in/ZERO.SDA").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = root / "in/SOCK.SDA";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Stale work files of another case, from an earlier run, must not split the work list.
  WriteFile(root / "temp.lst", "STALE.SDA  1-01-80 12:00a\r\n");
  WriteFile(root / "sdafile.doc", "STALE.SDA  1-01-80 12:00a\r\n");

  const PtyScreen screen = RunIn(root.path());
  EXPECT_EQ(screen.RowTrimmed(3), "Finished!!!!");
  EXPECT_EQ(screen.exitStatus, 0);
  EXPECT_EQ(ReadFile(root / "out/NEWS.TXT"), "upper 2\r\nupper 1\r\n");
  EXPECT_EQ(ReadFile(root / "out/M0000000.TXT"), Converted(SdaName(0), 3));
  for (const char* never : {"PIPE", "ZERO", "SOCK", "STALE"}) {
    EXPECT_FALSE(ExistsInAnyCase(root / ("out/" + std::string(never) + ".TXT"))) << never;
  }
  const std::vector<std::string> log = LinesOf(ReadFile(root / "ACT.LOG"));
  EXPECT_EQ(log.size(), 2u);  // M0000000 and NEWS, once each
  // The listing says which names it left out, and why.
  const std::string shown = testing::RunInterpreter("dir in\\*.sda", root.path()).err;
  ::close(sock);
  for (const char* reported :
       {"news.sda has the DOS name of NEWS.SDA", "News.Sda has the DOS name of NEWS.SDA",
        "PIPE.SDA is no file or directory", "SOCK.SDA is no file",
        "ZERO.SDA is no file or directory"}) {
    EXPECT_NE(shown.find(reported), std::string::npos) << reported << " in\n" << shown;
  }
}

// A FIFO where the run writes or reads a file of its own: the run ends with the error trap
// instead of waiting for the other end, and gives up its turn.
TEST(NamesTest, AFifoAtAnyTargetEndsTheRunAndTheNextRunGoesOn) {
  for (const char* target :
       {"out/M0000000.TXT", "ACT.LOG", "SDAFILE.DOC", "sdafile.doc", "TEMP.LST"}) {
    TempDir root;
    MakeBoard(root.path(), 2, 3);
    ASSERT_EQ(::mkfifo((root / target).c_str(), 0644), 0) << target;
    const testing::DetachedResult failed =
        testing::RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
    EXPECT_EQ(failed.exitStatus, 1) << target;
    EXPECT_FALSE(Exists(root / "out/M0000001.TXT")) << target;
    ::unlink((root / target).c_str());
    const testing::DetachedResult next =
        testing::RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
    EXPECT_EQ(next.exitStatus, 0) << target << ": " << next.err;
    ExpectWholeTxtFiles(root.path(), 2, 3);
  }
}

// A .TXT that is a link to an .SDA, its own or another still to be converted: the link is
// replaced by a file of its own, and no .SDA changes.
TEST(NamesTest, ATxtFileLinkedToAnSdaFileIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    const char* txt;     // the .TXT made a link
    const char* target;  // to this .SDA
    bool hardLink;
    bool together;  // OUTDIR = NEWDIR
  };
  for (const Case& item : {
           Case{"a hard link to its own", "out/M0000000.TXT", "in/M0000000.SDA", true, false},
           Case{"a symbolic link to its own", "out/M0000000.TXT", "in/M0000000.SDA", false, false},
           Case{"a hard link beside its own", "in/M0000000.TXT", "in/M0000000.SDA", true, true},
           Case{"a hard link to a pending one", "out/M0000000.TXT", "in/M0000001.SDA", true, false},
           Case{"a symbolic link to a pending one", "out/M0000000.TXT", "in/M0000001.SDA", false,
                false},
           Case{"a symbolic link beside a pending one", "in/M0000000.TXT", "in/M0000001.SDA", false,
                true},
       }) {
    TempDir root;
    MakeBoard(root.path(), 2, 3);
    if (item.together) WriteFile(root / "TALMERO.CFG", "NEWDIR in\r\nOUTDIR in\r\n");
    const std::string target = root / item.target;
    const std::string txt = root / item.txt;
    ASSERT_EQ(item.hardLink ? ::link(target.c_str(), txt.c_str())
                            : ::symlink(target.c_str(), txt.c_str()),
              0);
    const PtyScreen screen = RunIn(root.path());
    EXPECT_EQ(screen.RowTrimmed(3), "Finished!!!!") << item.name;
    EXPECT_EQ(screen.exitStatus, 0) << item.name;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(ReadFile(root / ("in/" + SdaName(i) + ".SDA")), testing::Body(SdaName(i), 3))
          << item.name;
      const std::string made = root / ((item.together ? "in/" : "out/") + SdaName(i) + ".TXT");
      EXPECT_EQ(ReadFile(made), Converted(SdaName(i), 3)) << item.name;
      struct stat status;
      ASSERT_EQ(::lstat(made.c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode)) << item.name;
      EXPECT_EQ(status.st_nlink, 1u) << item.name;
    }
  }
}

// The work list behind a link to another file: that file is left as it was.
TEST(NamesTest, AWorkListLinkedToAnotherFileLeavesThatFile) {
  for (const bool hardLink : {false, true}) {
    TempDir root;
    MakeBoard(root.path(), 2, 3);
    WriteFile(root / "OTHER.DOC", "keep me\r\n");
    ASSERT_EQ(hardLink ? ::link((root / "OTHER.DOC").c_str(), (root / "sdafile.doc").c_str())
                       : ::symlink("OTHER.DOC", (root / "sdafile.doc").c_str()),
              0);
    const PtyScreen screen = RunIn(root.path());
    EXPECT_EQ(screen.exitStatus, 0) << hardLink;
    EXPECT_EQ(ReadFile(root / "OTHER.DOC"), "keep me\r\n") << hardLink;
    ExpectWholeTxtFiles(root.path(), 2, 3);
  }
}

// Work files of an earlier run under both cases: the run converts what it listed now.
TEST(NamesTest, StaleTwinsOfTheWorkFilesAreNeverRead) {
  TempDir root;
  MakeBoard(root.path(), 2, 3);
  for (const char* name : {"SDAFILE.DOC", "sdafile.doc", "TEMP.LST", "temp.lst"}) {
    WriteFile(root / name, "STALE.SDA  1-01-80 12:00a\r\n");
  }
  const PtyScreen screen = RunIn(root.path());
  EXPECT_EQ(screen.RowTrimmed(3), "Finished!!!!");
  EXPECT_EQ(screen.exitStatus, 0);
  ExpectWholeTxtFiles(root.path(), 2, 3);
  EXPECT_FALSE(ExistsInAnyCase(root / "out/STALE.TXT"));
  EXPECT_EQ(LinesOf(ReadFile(root / "ACT.LOG")).size(), 2u);
  EXPECT_FALSE(ExistsInAnyCase(root / "sdafile.doc"));
  EXPECT_FALSE(ExistsInAnyCase(root / "temp.lst"));
}

// A board whose absolute path makes the listing's heading longer than 255 characters.
TEST(NamesTest, ABoardBelowALongPathRuns) {
  TempDir top;
  std::string root = top.path();
  while (root.size() < 250) {
    root += "/" + std::string(30, 'b');
    testing::MakeDirectory(root);
  }
  MakeBoard(root, 3, 4);
  const testing::DetachedResult result =
      testing::RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  ExpectWholeTxtFiles(root, 3, 4);
  EXPECT_EQ(LinesOf(ReadFile(root + "/ACT.LOG")).size(), 3u);
}

}  // namespace
}  // namespace talmero
