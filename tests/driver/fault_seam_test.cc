// Whole runs in this process with planned failures of the program's system calls: what the
// operator sees and what is on disk afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "driver/run.h"
#include "support/faulty_system_calls.h"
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
  int Run() { return RunProgram(state, "TALMERO.CFG"); }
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
}

}  // namespace
}  // namespace talmero
