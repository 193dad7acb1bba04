#include "worklist/work_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "support/run_error_check.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::RaisedBy;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The work-list line of a listing line, or nothing for a dropped line (which appends nothing).
std::optional<std::string> WorkListLine(std::string_view listingLine) {
  std::string line = "kept ";
  if (!AppendWorkListLine(listingLine, line)) {
    EXPECT_EQ(line, "kept ") << listingLine;
    return std::nullopt;
  }
  EXPECT_TRUE(line.starts_with("kept ")) << listingLine;
  return line.substr(5);
}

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

// The column rules spelt out plainly: name "." columns 10-12 " " 24-31 " " 34-39.
std::string ByColumns(std::string_view line) {
  const auto columns = [&](size_t first, size_t last) {
    return line.size() < first ? std::string()
                               : std::string(line.substr(first - 1, last - first + 1));
  };
  return std::string(line.substr(0, line.find(' '))) + "." + columns(10, 12) + " " +
         columns(24, 31) + " " + columns(34, 39);
}

// Every name length and every line length around a full entry (a name of eight characters, a
// line that reaches column 39) gives the columns.
TEST(WorkListLineTest, EveryNameLengthAndEveryLineLengthAroundAFullEntry) {
  const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t blank = 1; blank <= 12; ++blank) {
    for (size_t length = blank + 1; length <= 45; ++length) {
      std::string line = characters.substr(0, length);
      line[blank] = ' ';
      EXPECT_EQ(WorkListLine(line), ByColumns(line)) << line;
    }
  }
}

TEST(WorkListLineTest, AKeptLineWithoutABlankIsAnError) {
  std::string line = "before";
  try {
    AppendWorkListLine("NOBLANKATALL", line);
    FAIL();
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::kIllegalFunctionCall);
  }
  EXPECT_EQ(line, "before");
}

// A listing of every shape of line the line rules know, over three blocks and more, behind a
// dropped line of `offset` blanks that moves every line against the blocks' ends. Every piece
// of 255 characters holds a blank; a Ctrl-Z ends the data.
std::string ListingOfEveryShape(size_t offset) {
  std::string text(offset, ' ');
  text += "\r\n";
  for (int i = 0; text.size() < 3 * LineReader::kBlockSize + 1000; ++i) {
    const std::string n = std::to_string(i);
    const std::string tail(static_cast<size_t>(i % 13), 'x');
    std::string words;  // blanks every few characters, for the lines longer than a piece
    while (words.size() < 600) words += "W" + n + " ";
    switch (i % 14) {
      case 0:
        text += "M" + n + " SDA     2480  12-20-26  12:33p\r\n";
        break;
      case 1:
        text += "LONGNAME" + n + " SDA     2480  12-20-26  12:33p" + tail + "\r\n";
        break;
      case 2:
        text += "N" + n + " " + tail + "\r\n";
        break;
      case 3:
        text += std::string(" Volume in drive C ") + tail + "\r\n\r\n";
        break;
      case 4:
        text += ".            <DIR>     12-20-26   3:10a\r\nFILES    BBS      100  1-01-90\r\n";
        break;
      case 5:
        text += "SUB" + n + "     SDA <DIR>      6-15-10  11:01p\r\n";
        break;
      case 6:
        text += "CR " + n + tail + "\r";  // a CR alone ends a line
        break;
      case 7:
        text += "LF " + n + "\n" + tail + " one line\r\n";  // an LF alone does not
        break;
      case 8:
        text += "LFS " + n + tail + "\r\n\n\n";  // the LFs behind a line end are skipped
        break;
      case 9:
        text += "ENDS IN LF " + n + "\n\r" + tail + "\r\n";  // that CR is a character
        break;
      case 10:
        text += words.substr(0, 600) + "\r\n";  // in pieces of 255 characters
        break;
      case 11:  // 254 to 256 characters, the last a blank (alone in its piece, dropped)
        text += words.substr(0, 253 + i % 3) + " \r\n";
        break;
      case 12:
        text += words.substr(0, 254) + "\n\r" + tail + " next piece\r\n";
        break;
      default:
        text += "TAB\tNAME" + n + " SDA" + tail + "\r\n";
        break;
    }
  }
  return text + "LAST LINE\r\n\x1a" + "AFTER THE END\r\n";
}

// The work list made in one transfer, as BuildWorkList makes it, against the one made line
// by line through ReadLine and WriteLine.
class WorkListTransferTest : public ::testing::Test {
 protected:
  // The work list of the listing file, and what its making raised.
  std::pair<std::string, std::optional<ErrorNumber>> Transferred() {
    files.OpenTextFile(1, "LISTING.DOC", FileMode::kInput);
    files.OpenTextFile(2, "TRANSFER.LST", FileMode::kOutput);
    const std::optional<ErrorNumber> raised =
        RaisedBy([&] { files.FilterRemainingLines(1, 2, AppendWorkListLine); });
    files.CloseAllFiles();
    return {ReadFile("TRANSFER.LST"), raised};
  }
  std::pair<std::string, std::optional<ErrorNumber>> LineByLine() {
    files.OpenTextFile(1, "LISTING.DOC", FileMode::kInput);
    files.OpenTextFile(2, "LINES.LST", FileMode::kOutput);
    const std::optional<ErrorNumber> raised = RaisedBy([&] {
      std::string line;
      while (!files.AtEndOfFile(1)) {
        line.clear();
        if (AppendWorkListLine(files.ReadLine(1), line)) files.WriteLine(2, line);
      }
    });
    files.CloseAllFiles();
    return {ReadFile("LINES.LST"), raised};
  }

  TempDir dir;
  CurrentDirectory here{dir.path()};
  NameResolver names;
  testing::TestConsole console;
  TextFiles files{names, console};
};

TEST_F(WorkListTransferTest, EveryShapeOfLineAtEveryPlaceAgainstTheBlocks) {
  for (size_t offset = 0; offset < 40; ++offset) {
    WriteFile("LISTING.DOC", ListingOfEveryShape(offset));
    const auto [transferred, raised] = Transferred();
    EXPECT_EQ(raised, std::nullopt) << offset;
    EXPECT_GT(transferred.size(), LineReader::kBlockSize / 2) << offset;
    EXPECT_EQ(transferred, LineByLine().first) << offset;
  }
}

// A kept line without a blank: the work list holds the lines before it and nothing more,
// wherever the line lies against the blocks.
TEST_F(WorkListTransferTest, AKeptLineWithoutABlankEndsTheWorkListAtTheLineBeforeIt) {
  const std::string listing = ListingOfEveryShape(0);
  for (size_t near :
       {size_t{0}, size_t{200}, LineReader::kBlockSize - 300, LineReader::kBlockSize - 40,
        LineReader::kBlockSize - 2, LineReader::kBlockSize, 2 * LineReader::kBlockSize + 100}) {
    const size_t at = near == 0 ? 0 : listing.find("\r\n", near) + 2;
    WriteFile("LISTING.DOC", listing.substr(0, at) + "NOBLANK\r\n" + listing.substr(at));
    const auto [transferred, raised] = Transferred();
    const auto [lines, lineRaised] = LineByLine();
    EXPECT_EQ(raised, ErrorNumber::kIllegalFunctionCall) << near;
    EXPECT_EQ(lineRaised, ErrorNumber::kIllegalFunctionCall) << near;
    EXPECT_EQ(transferred, lines) << near;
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
