#include "worklist/work_list.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(WorkListLineTest, DropRulesAndPieces) {
  // Name A in columns 1-8, extension B in 10-12, size 13-21, date 24-31, time 34-39.
  const std::string kEntry =
      std::string("A        B  ") + "        1" + "  " + " 1-02-03" + "  " + " 4:05p";
  struct Case {
    std::string listing;
    std::optional<std::string> workList;
  };
  for (const Case& item : std::initializer_list<Case>{
           {"MSG00001 SDA     1234   3-07-92   2:05p", "MSG00001.SDA  3-07-92  2:05p"},
           {"NEWS     SDA       21  12-20-26  12:00a", "NEWS.SDA 12-20-26 12:00a"},
           {"AB CD", "AB.  "},
           {" Volume in drive C has no label", std::nullopt},
           {"        3 File(s)  12345678 bytes free", std::nullopt},
           {"", std::nullopt},
           {".            <DIR>     12-20-26   3:10a", std::nullopt},
           {"..           <DIR>     12-20-26   3:10a", std::nullopt},
           {"FILES    BBS      100   1-01-90  12:00a", std::nullopt},
           {"DIR      BBS      100   1-01-90  12:00a", std::nullopt},
           {"FILECHEK IDX      100   1-01-90  12:00a", std::nullopt},
           {"files    bbs      100   1-01-90  12:00a", "files.bbs  1-01-90 12:00a"},
           {"FILES   BBS       100   1-01-90  12:00a", "FILES.BS   1-01-90 12:00a"},
           {"X        SDA <DIR>      6-15-10  11:01p", std::nullopt},
           {"\tTAB     SDA", "\tTAB.SDA  "},
           {"File not found", "File.fou  "},
           // The names count only as the first 12 characters, whole.
           {"FILES    BB", "FILES.BB  "},
           {"FILES    BBSX     100", std::nullopt},
           {"XFILES    BBS", "XFILES. BB  "},
           // <DIR> counts only in columns 14 to 18, in a line of 18 characters at least.
           {"ABCDEFGH SDA <DIR>", std::nullopt},
           {"ABCDEFGH SDA <DIR", "ABCDEFGH.SDA  "},
           {"ABCDEFGH SDA  <DIR>", "ABCDEFGH.SDA  "},
           {"ABCDEFGH SDA<DIR>", "ABCDEFGH.SDA  "},
           // Date and time come from columns 24-31 and 34-39, as far as the line reaches.
           {kEntry, "A.B    1-02-03  4:05p"},
           {kEntry.substr(0, 37), "A.B    1-02-03  4:0"},
           {kEntry.substr(0, 28), "A.B    1-02 "},
           {kEntry.substr(0, 23), "A.B    "},
       }) {
    EXPECT_EQ(WorkListLine(item.listing), item.workList) << item.listing;
  }
}

TEST(WorkListLineTest, AKeptLineWithoutABlankIsAnError) {
  try {
    WorkListLine("NOBLANKATALL");
    FAIL();
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kIllegalFunctionCall);
  }
}

class BuildWorkListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("COMSPEC", TALMERO_COMMAND, 1);
    testing::MakeDirectory(dir / "in/SUB.SDA");
    for (const char* name : {"news.sda", "MSG00001.SDA", "FILES.BBS", "notes.txt"}) {
      WriteFile(dir / ("in/" + std::string(name)), "a\r\nb\r\n");
    }
    WriteFile("temp.lst", "left over from an earlier run");
    state.settings.newDir = " IN\\";
  }
  TempDir dir;
  CurrentDirectory here{dir.path()};
  Screen screen;
  RunState state{screen};
};

TEST_F(BuildWorkListTest, ListsTheInboundDirectoryIntoTheWorkList) {
  BuildWorkList(state);
  const std::string workList = ReadFile(testing::InAnyCase("sdafile.doc"));
  EXPECT_TRUE(workList.starts_with("MSG00001.SDA ")) << workList;
  EXPECT_NE(workList.find("\r\nNEWS.SDA "), std::string::npos) << workList;
  EXPECT_EQ(workList.find("SUB"), std::string::npos);
  EXPECT_EQ(std::count(workList.begin(), workList.end(), '\n'), 2);
  EXPECT_FALSE(testing::ExistsInAnyCase("temp.lst"));
  EXPECT_FALSE(state.files.IsOpen(1));
  EXPECT_FALSE(state.files.IsOpen(2));
}

TEST_F(BuildWorkListTest, AnEmptyDirectoryGivesAnEmptyWorkList) {
  state.settings.newDir = " EMPTY\\";
  testing::MakeDirectory(dir / "EMPTY");
  BuildWorkList(state);
  EXPECT_EQ(ReadFile(testing::InAnyCase("sdafile.doc")), "");
}

}  // namespace
}  // namespace talmero
