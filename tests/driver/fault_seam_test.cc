// Whole runs in this process with planned failures of the program's system calls: what the
// operator sees and what is on disk afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "driver/program.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/run_detached.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Exists;
using testing::Fault;
using testing::ReadFile;
using testing::WriteFile;

// Line n of a file, 60 characters, so that a file of 3000 lines spans several read blocks.
std::string LineOf(int file, int n) {
  std::string line = "file " + std::to_string(file) + " line " + std::to_string(n) + " ";
  line.resize(60, '-');
  return line;
}

std::string Sda(int file, int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += LineOf(file, n) + "\r\n";
  return text;
}

std::string Txt(int file, int lines) {
  std::string text = LineOf(file, 2) + "\r\n" + LineOf(file, 1) + "\r\n";
  for (int n = 3; n <= lines; ++n) text += LineOf(file, n) + "\r\n";
  return text;
}

class FaultSeamTest : public ::testing::Test {
 protected:
  static constexpr int kLines = 3000;

  void SetUp() override {
    ::setenv("COMSPEC", TALMERO_COMMAND, 1);
    screen.InitScreen(false);
    testing::MakeDirectory(dir / "in");
    testing::MakeDirectory(dir / "out");
    WriteFile(dir / "TALMERO.CFG", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n");
    for (int file = 0; file < 3; ++file) {
      WriteFile(dir / ("in/f" + std::to_string(file) + ".sda"), Sda(file, kLines));
    }
  }
  int Run() { return RunProgram(state, "TALMERO.CFG").exitStatus; }
  std::string Row(int row) const { return testing::Trimmed(screen.model().RowText(row)); }

  testing::TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  Screen screen;
  RunState state{screen, LocalTimeNow, calls};
};

TEST_F(FaultSeamTest, AWriteThatComesUpShortInTheMiddleOfATxtFile) {
  calls.Plan(Fault{.call = Call::kWrite, .nth = 2, .pathPart = "F1.TXT", .shortTo = 1000});
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(Row(3), "What the heck WAS that error, Bud?");
  EXPECT_EQ(ReadFile(dir / "out/F0.TXT"), Txt(0, kLines));
  // Cut back to its length before the failed write: what the first write put there.
  const std::string cut = ReadFile(dir / "out/F1.TXT");
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LT(cut.size(), Txt(1, kLines).size());
  EXPECT_TRUE(Txt(1, kLines).starts_with(cut));
  EXPECT_TRUE(cut.ends_with("\r\n"));
  EXPECT_FALSE(Exists(dir / "out/F2.TXT"));
  EXPECT_EQ(ReadFile(dir / "ACT.LOG").find("f1.sda"), std::string::npos);  // not logged
  EXPECT_NE(ReadFile(dir / "ACT.LOG").find("in\\f0.sda"), std::string::npos);
}

TEST_F(FaultSeamTest, AFullDiskUnderTheLogLeavesWholeLogLines) {
  WriteFile(dir / "ACT.LOG", "+ 19 Dec 23:59:59 TALMERO Processing in\\old.sda\r\n");
  calls.Plan(Fault{.call = Call::kWrite, .nth = 2, .pathPart = "ACT.LOG", .shortTo = 20});
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(Row(3), "What the heck WAS that error, Bud?");
  const std::string log = ReadFile(dir / "ACT.LOG");
  EXPECT_TRUE(log.ends_with("in\\f0.sda\r\n")) << log;  // the old line and f0's, no piece of f1's
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(ReadFile(dir / "out/F1.TXT"), Txt(1, kLines));  // written before its log line
}

TEST_F(FaultSeamTest, ADirectoryScanThatFails) {
  // The listing names F0.SDA; finding the host's f0.sda needs a scan of "in".
  calls.Plan(
      Fault{.call = Call::kReadDirectory, .error = EIO, .pathPart = "in", .wholePath = true});
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(Row(3), "What the heck WAS that error, Bud?");
  EXPECT_TRUE(Row(5).starts_with("File not found")) << Row(5);  // "del *.$$$" over row 5
  for (int file = 0; file < 3; ++file) {
    EXPECT_FALSE(Exists(dir / ("out/F" + std::to_string(file) + ".TXT"))) << file;
  }
  EXPECT_FALSE(testing::ExistsInAnyCase(dir / "act.log"));
  EXPECT_TRUE(testing::ExistsInAnyCase(dir / "sdafile.doc"));  // the work list stays
  // The cause is the directory and what was done to it, not the name that was looked for.
  EXPECT_EQ(state.causeLine, "cannot read directory in: Input/output error");
}

// Linux closes the descriptor whatever interrupted the close: the file is written and closed.
TEST_F(FaultSeamTest, AnInterruptedCloseIsNoFailure) {
  for (const char* file : {"F1.TXT", "ACT.LOG", "F2.SDA"}) {
    testing::FaultySystemCalls runCalls;
    runCalls.Plan(Fault{.call = Call::kClose, .error = EINTR, .pathPart = file});
    Screen runScreen;
    runScreen.InitScreen(false);
    RunState runState{runScreen, LocalTimeNow, runCalls};
    EXPECT_EQ(RunProgram(runState, "TALMERO.CFG").exitStatus, kExitSuccess) << file;
    EXPECT_EQ(testing::Trimmed(runScreen.model().RowText(3)), "Finished!!!!") << file;
    EXPECT_EQ(ReadFile(dir / "out/F1.TXT"), Txt(1, kLines)) << file;
    // Never closed twice: the descriptor may be another file's by then.
    EXPECT_EQ(runCalls.Count(Call::kClose, file), runCalls.Count(Call::kOpen, file)) << file;
  }
}

TEST_F(FaultSeamTest, AFlushThatFailsFailsTheRun) {
  calls.Plan(Fault{.call = Call::kSyncFileSystem, .error = EIO});
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(Row(3), "What the heck WAS that error, Bud?");
  EXPECT_TRUE(std::regex_match(
      state.causeLine, std::regex("cannot sync the file system of (the current directory|out): "
                                  "Input/output error")))
      << state.causeLine;
  EXPECT_EQ(ReadFile(dir / "out/F2.TXT"), Txt(2, kLines));  // all written before the flush
}

// What a run in this process writes to standard error, caught in a file.
class StandardErrorCatch {
 public:
  explicit StandardErrorCatch(const std::string& path) : path_(path), saved_(::dup(STDERR_FILENO)) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~StandardErrorCatch() { Release(); }
  // Gives standard error back; returns what was caught.
  std::string Release() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_;
};

TEST_F(FaultSeamTest, TheTurnIsTakenOrTheRunFailsSaveOnAFileSystemWithoutLocks) {
  struct Case {
    Fault fault;
    int exitStatus;
    std::string err;  // all that the run writes to standard error, or its last line
  };
  const Case cases[] = {
      {Fault{.call = Call::kLock, .error = ENOLCK}, kExitSuccess,
       "talmero: no turns on this file system (flock: No locks available)\n"},
      {Fault{.call = Call::kLock, .error = EOPNOTSUPP}, kExitSuccess,
       "talmero: no turns on this file system (flock: Operation not supported)\n"},
      {Fault{.call = Call::kLock, .error = EINVAL}, kExitSuccess,
       "talmero: no turns on this file system (flock: Invalid argument)\n"},
      {Fault{.call = Call::kLock, .error = EBADF}, kExitSuccess,
       "talmero: no turns on this file system (flock: Bad file descriptor)\n"},
      {Fault{.call = Call::kOpen, .error = EACCES, .pathPart = ".", .wholePath = true},
       kExitFailure, "talmero: cannot open directory .: Permission denied"},
      // Without the directory, or with a lock that failed otherwise, two runs could share the
      // work files: the run fails rather than go ahead without its turn.
      {Fault{.call = Call::kOpen, .error = EMFILE, .pathPart = ".", .wholePath = true},
       kExitFailure, "talmero: cannot open directory .: Too many open files"},
      {Fault{.call = Call::kOpen, .error = ENOMEM, .pathPart = ".", .wholePath = true},
       kExitFailure, "talmero: cannot open directory .: Cannot allocate memory"},
      {Fault{.call = Call::kOpen, .error = EIO, .pathPart = ".", .wholePath = true}, kExitFailure,
       "talmero: cannot open directory .: Input/output error"},
      {Fault{.call = Call::kLock, .error = EIO}, kExitFailure,
       "talmero: cannot lock directory .: Input/output error"},
      {Fault{.call = Call::kLock, .error = ENOMEM}, kExitFailure,
       "talmero: cannot lock directory .: Cannot allocate memory"},
  };
  const testing::TempDir elsewhere;
  for (const Case& item : cases) {
    testing::FaultySystemCalls caseCalls;
    caseCalls.Plan(item.fault);
    Screen caseScreen;
    caseScreen.InitScreen(false);
    RunState caseState{caseScreen, LocalTimeNow, caseCalls};
    StandardErrorCatch caught(elsewhere / "err");
    const int exitStatus = RunProgram(caseState, "TALMERO.CFG").exitStatus;
    const std::string err = caught.Release();
    EXPECT_EQ(exitStatus, item.exitStatus) << item.err;
    if (item.exitStatus == kExitSuccess) {
      EXPECT_EQ(err, item.err);
      EXPECT_EQ(ReadFile(dir / "out/F2.TXT"), Txt(2, kLines)) << item.err;
    } else {
      EXPECT_EQ(testing::LastLine(err), item.err) << err;
    }
    std::filesystem::remove_all(dir / "out");
    testing::MakeDirectory(dir / "out");
  }
}

// The calls that a whole run makes in the inbound directory: a board whose names are in
// capitals is opened by name alone; one in small letters tries one exact name, then scans once.
TEST_F(FaultSeamTest, TheInboundDirectoryIsScannedOnlyWhenANameIsNotAsListed) {
  struct Case {
    const char* what;
    const char* names[3];
    int scans;
    int missedOpens;
  };
  const std::vector<Case> cases = {
      {"capitals", {"F0.SDA", "F1.SDA", "F2.SDA"}, 0, 0},
      {"small letters", {"f0.sda", "f1.sda", "f2.sda"}, 1, 1},
      {"small letters from the second", {"F0.SDA", "f1.sda", "F2.SDA"}, 1, 1},
  };
  for (const Case& item : cases) {
    std::filesystem::remove_all(dir / "in");
    std::filesystem::remove_all(dir / "out");
    testing::MakeDirectory(dir / "in");
    testing::MakeDirectory(dir / "out");
    for (int file = 0; file < 3; ++file) {
      WriteFile(dir / ("in/" + std::string(item.names[file])), Sda(file, 50));
    }
    testing::FaultySystemCalls runCalls;
    Screen runScreen;
    runScreen.InitScreen(false);
    RunState runState{runScreen, LocalTimeNow, runCalls};
    EXPECT_EQ(RunProgram(runState, "TALMERO.CFG").exitStatus, kExitSuccess) << item.what;
    std::string inbound;  // every call in "in", for a failure to show
    int scans = 0;
    int opens = 0;
    for (const std::string& entry : runCalls.log()) {
      if (entry.find(" in/") == std::string::npos && !entry.ends_with(" in")) continue;
      inbound += entry + "\n";
      if (entry == "readDirectory in") ++scans;
      if (entry.starts_with("open in/")) ++opens;
    }
    EXPECT_EQ(scans, item.scans) << item.what << "\n" << inbound;
    EXPECT_EQ(opens - 3, item.missedOpens) << item.what << "\n" << inbound;
    for (int file = 0; file < 3; ++file) {
      EXPECT_EQ(ReadFile(dir / ("out/F" + std::to_string(file) + ".TXT")), Txt(file, 50))
          << item.what;
    }
  }
}

// The place in the call log of the first call that the text begins, or the last one.
long PlaceInLog(const std::vector<std::string>& log, const std::string& start, bool last) {
  long place = -1;
  for (size_t i = 0; i < log.size(); ++i) {
    if (!log[i].starts_with(start)) continue;
    place = static_cast<long>(i);
    if (!last) break;
  }
  return place;
}

TEST_F(FaultSeamTest, ASuccessfulRunFlushesItsFileSystemOnceAfterItsLastLogLine) {
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(calls.Count(Call::kSyncFileSystem), 1);  // the board, its .TXT files and its log
  const long lastLogLine = PlaceInLog(calls.log(), "write ACT.LOG", true);
  ASSERT_GE(lastLogLine, 0);
  EXPECT_GT(PlaceInLog(calls.log(), "syncFileSystem", false), lastLogLine);
}

TEST_F(FaultSeamTest, EveryFileSystemWrittenToIsFlushedAndNoDevice) {
  WriteFile(dir / "TALMERO.CFG", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR NULL:\r\n");
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(calls.Count(Call::kSyncFileSystem), 1);  // not /dev's

  // The log on a file system of its own: two flushes.
  struct stat board;
  struct stat shared;
  if (::stat(dir.path().c_str(), &board) != 0 || ::stat("/dev/shm", &shared) != 0 ||
      board.st_dev == shared.st_dev) {
    GTEST_SKIP() << "no /dev/shm on a file system apart from the test's directory";
  }
  char pattern[] = "/dev/shm/talmero-log-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string log = std::string(pattern) + "/ACT.LOG";
  WriteFile(dir / "TALMERO.CFG", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR " + log + "\r\n");
  state.turn.reset();  // the board's turn, for the second run
  testing::FaultySystemCalls moreCalls;
  Screen moreScreen;
  moreScreen.InitScreen(false);
  RunState moreState{moreScreen, LocalTimeNow, moreCalls};
  EXPECT_EQ(RunProgram(moreState, "TALMERO.CFG").exitStatus, kExitSuccess);
  EXPECT_EQ(moreCalls.Count(Call::kSyncFileSystem), 2);
  EXPECT_EQ(testing::LinesOf(ReadFile(log)).size(), 3u);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace talmero
