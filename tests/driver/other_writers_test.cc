// Runs beside other writers: boards that share an output directory or a log, another program
// that appends to the log or cuts an input while a run reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/program.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/run_detached.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Fault;
using testing::LinesOf;
using testing::ReadFile;
using testing::SdaName;
using testing::TempDir;
using testing::WriteFile;

constexpr char kCtrlZ = '\x1a';
const std::regex kLogLine(
    "\\+ \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TALMERO Processing [a-z0-9\\\\/._-]+\\.sda");

// Another board's run that appends its line to the log as a run does: under the log's lock,
// its line in place of the Ctrl-Z bytes that end the log. Where the lock is held, it waits for
// it on a thread of its own, which Finish joins.
class OtherLogWriter {
 public:
  OtherLogWriter(std::string log, std::string line)
      : log_(std::move(log)), line_(std::move(line)) {}
  ~OtherLogWriter() { Finish(); }
  void Append() {
    const int descriptor = ::open(log_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      WriteLocked(descriptor);
    } else {
      waiting_ = std::thread([this, descriptor] {
        ::flock(descriptor, LOCK_EX);
        WriteLocked(descriptor);
      });
    }
  }
  void Finish() {
    if (waiting_.joinable()) waiting_.join();
  }

 private:
  void WriteLocked(int descriptor) {
    struct stat status;
    ASSERT_EQ(::fstat(descriptor, &status), 0);
    off_t end = status.st_size;
    char last = 0;
    while (end > 0 && ::pread(descriptor, &last, 1, end - 1) == 1 && last == kCtrlZ) --end;
    // Only Ctrl-Z bytes are cut: a run that appends without the lock ends with its own line.
    if (end < status.st_size) {
      EXPECT_EQ(::ftruncate(descriptor, end), 0);
    }
    EXPECT_EQ(::write(descriptor, line_.data(), line_.size()), static_cast<ssize_t>(line_.size()));
    ::close(descriptor);
  }
  std::string log_;
  std::string line_;
  std::thread waiting_;
};

class OtherWritersSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("COMSPEC", TALMERO_COMMAND, 1);
    screen.InitScreen(false);
    testing::MakeBoard(dir.path(), 3, 3);
  }
  int Run() { return RunProgram(state, "TALMERO.CFG").exitStatus; }

  TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  Screen screen;
  RunState state{screen, LocalTimeNow, calls};
};

// Another board's run mends the log between this run's look at its end and its cut-back, as
// it could before that look took the log's lock: its line must stay.
TEST_F(OtherWritersSeamTest, ALineThatAnotherRunAppendsWhileTheLogIsMendedStays) {
  const std::string otherLine = "+ 19 Dec 23:59:59 TALMERO Processing in\\other.sda\r\n";
  WriteFile(dir / "ACT.LOG", std::string("old line\r\n") + kCtrlZ);
  OtherLogWriter other(dir / "ACT.LOG", otherLine);
  // Between the look that found the Ctrl-Z and the cut-back.
  calls.Plan(
      Fault{.call = Call::kTruncate, .pathPart = "ACT.LOG", .before = [&] { other.Append(); }});
  EXPECT_EQ(Run(), kExitSuccess) << state.causeLine;
  other.Finish();
  const std::string log = ReadFile(dir / "ACT.LOG");
  EXPECT_TRUE(log.starts_with("old line\r\n")) << log;
  EXPECT_NE(log.find(otherLine), std::string::npos) << log;
  EXPECT_EQ(log.find(kCtrlZ), std::string::npos) << log;
  EXPECT_EQ(LinesOf(log).size(), 5u) << log;
}

// Another program cuts the log between its length and the look at its end: the end is looked
// at again at the new length, never an I/O error.
TEST_F(OtherWritersSeamTest, ALogThatBecameShorterIsLookedAtAgain) {
  WriteFile(dir / "ACT.LOG", "old line\r\n" + std::string(600, '=') + "\r\n" + kCtrlZ);
  calls.Plan(Fault{.call = Call::kRead, .pathPart = "ACT.LOG", .before = [&] {
                     WriteFile(dir / "ACT.LOG", std::string("old line\r\n") + kCtrlZ + kCtrlZ);
                   }});
  EXPECT_EQ(Run(), kExitSuccess) << state.causeLine;
  const std::string log = ReadFile(dir / "ACT.LOG");
  EXPECT_TRUE(log.starts_with("old line\r\n+ ")) << log;
  EXPECT_EQ(log.find(kCtrlZ), std::string::npos) << log;
  EXPECT_EQ(LinesOf(log).size(), 4u) << log;
}

// An input cut while it is read fails its conversion: the lines read before stay whole, no
// line is made up of what is left, and nothing is logged for it.
TEST_F(OtherWritersSeamTest, AnInputCutWhileItIsReadFailsItsConversion) {
  const int lines = 5000;  // about 98 KB: two read blocks
  WriteFile(dir / "in/M0000001.SDA", testing::Body(SdaName(1), lines));
  calls.Plan(Fault{.call = Call::kRead, .nth = 2, .pathPart = "M0000001.SDA", .before = [&] {
                     ASSERT_EQ(::truncate((dir / "in/M0000001.SDA").c_str(), 70001), 0);
                   }});
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(state.causeLine,
            "cannot read in/M0000001.SDA: the file became shorter while it was read");
  const std::string txt = ReadFile(dir / "out/M0000001.TXT");
  EXPECT_TRUE(testing::Converted(SdaName(1), lines).starts_with(txt));
  EXPECT_TRUE(txt.ends_with("\r\n"));
  EXPECT_LT(txt.size(), 70001u);
  EXPECT_EQ(ReadFile(dir / "ACT.LOG").find("m0000001"), std::string::npos);
}

// Runs of `boards` boards at once in `root`, each converting `files` files of its own text; the
// exit statuses and standard errors.
std::vector<testing::DetachedResult> RunBoardsAtOnce(const std::string& root, int boards) {
  std::vector<std::unique_ptr<testing::DetachedRun>> runs;
  for (int board = 0; board < boards; ++board) {
    runs.push_back(std::make_unique<testing::DetachedRun>(
        std::vector<std::string>{TALMERO_PROGRAM, "TALMERO.CFG"},
        testing::DetachedOptions{.workingDirectory = root + "/" + std::to_string(board)}));
  }
  std::vector<testing::DetachedResult> results;
  for (auto& run : runs) results.push_back(run->Finish());
  return results;
}

// Board b's name of file i, and its number of lines: every board writes other lengths.
std::string BoardText(int board, int i) { return "board" + std::to_string(board) + SdaName(i); }
int BoardLines(int board) { return 3 + 5 * board; }

// Boards that convert the same names into one output directory each leave whole conversions:
// every .TXT file is one board's, the later one winning.
TEST(OtherWritersTest, BoardsThatShareAnOutputDirectoryLeaveWholeFiles) {
  constexpr int kBoards = 5;
  constexpr int kFiles = 300;
  TempDir root;
  testing::MakeDirectory(root / "out");
  for (int board = 0; board < kBoards; ++board) {
    const std::string home = root / std::to_string(board);
    testing::MakeBoard(home, 0, 0);
    WriteFile(home + "/TALMERO.CFG", "NEWDIR in\r\nOUTDIR " + (root / "out") + "\r\n");
    for (int i = 0; i < kFiles; ++i) {
      WriteFile(home + "/in/" + SdaName(i) + ".SDA",
                testing::Body(BoardText(board, i), BoardLines(board)));
    }
  }
  for (int round = 0; round < 2; ++round) {
    for (const testing::DetachedResult& result : RunBoardsAtOnce(root.path(), kBoards)) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    int mixed = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string txt = ReadFile(root / ("out/" + SdaName(i) + ".TXT"));
      bool whole = false;
      for (int board = 0; board < kBoards; ++board) {
        whole = whole || txt == testing::Converted(BoardText(board, i), BoardLines(board));
      }
      if (!whole) ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "of " << kFiles << " files, round " << round;
  }
}

// Boards that share a log that ends in Ctrl-Z lose none of each other's lines.
TEST(OtherWritersTest, BoardsThatShareALogEndingInCtrlZLoseNoLine) {
  constexpr int kBoards = 4;
  constexpr int kFiles = 3;
  TempDir root;
  const std::string log = root / "SHARED.LOG";
  for (int board = 0; board < kBoards; ++board) {
    testing::MakeBoard(root / std::to_string(board), kFiles, 2, log);
  }
  for (int round = 0; round < 25; ++round) {
    WriteFile(log, std::string("old line\r\n") + kCtrlZ);
    for (const testing::DetachedResult& result : RunBoardsAtOnce(root.path(), kBoards)) {
      ASSERT_EQ(result.exitStatus, 0) << result.err;
    }
    const std::string text = ReadFile(log);
    const std::vector<std::string> lines = LinesOf(text);
    ASSERT_EQ(lines.size(), 1u + kBoards * kFiles) << "round " << round << ":\n" << text;
    ASSERT_EQ(text.find(kCtrlZ), std::string::npos) << "round " << round;
    for (size_t i = 1; i < lines.size(); ++i) {
      ASSERT_TRUE(std::regex_match(lines[i], kLogLine)) << lines[i];
    }
  }
}

// A log that is a symbolic link leading nowhere gets what it leads to created, as a shell's
// ">>" would; the link stays.
TEST(OtherWritersTest, ALogThatIsALinkLeadingNowhereGetsItsTargetMade) {
  TempDir root;
  testing::MakeBoard(root.path(), 2, 3);
  testing::MakeDirectory(root / "logs");
  std::filesystem::create_symlink("logs/board.log", root / "ACT.LOG");
  const testing::DetachedResult result =
      testing::RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(LinesOf(ReadFile(root / "logs/board.log")).size(), 2u);
  EXPECT_TRUE(std::filesystem::is_symlink(root / "ACT.LOG"));
}

}  // namespace
}  // namespace talmero
