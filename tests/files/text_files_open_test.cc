// Opening files to read: under the exact name first, a directory's scan only once a name in it
// was missing, and the look-up's rule (exact name, then the first twin in byte order) either way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/text_files.h"
#include "names/ascii.h"
#include "support/faulty_system_calls.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Fault;
using testing::RaisedBy;
using testing::WriteFile;

class TextFilesOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::MakeDirectory(dir / "in"); }
  // The lines of a file read through file #1, joined by "|".
  std::string ReadWhole(const std::string& dosName) {
    files.OpenTextFile(1, dosName, FileMode::kInput);
    std::string text;
    while (!files.AtEndOfFile(1)) text += files.ReadLine(1) + "|";
    files.CloseFile(1);
    return text;
  }

  testing::TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  NameResolver names{calls};
  testing::TestConsole console;
  TextFiles files{names, console};
};

TEST_F(TextFilesOpenTest, ADirectoryIsScannedOnlyOnceANameInItWasMissing) {
  struct Case {
    const char* what;
    std::vector<std::string> hostNames;  // in "in", the files F0 to F4 in this order
    int scans;                           // of "in"
    int failedOpens;
  };
  const std::vector<Case> cases = {
      {"all in capitals", {"F0.SDA", "F1.SDA", "F2.SDA", "F3.SDA", "F4.SDA"}, 0, 0},
      {"all in small letters", {"f0.sda", "f1.sda", "f2.sda", "f3.sda", "f4.sda"}, 1, 1},
      {"capitals until the third", {"F0.SDA", "F1.SDA", "f2.sda", "F3.SDA", "f4.sda"}, 1, 1},
  };
  for (const Case& item : cases) {
    testing::TempDir board;
    testing::CurrentDirectory inBoard(board.path());
    testing::MakeDirectory(board / "in");
    for (const std::string& name : item.hostNames) WriteFile(board / ("in/" + name), name + "\r\n");
    testing::FaultySystemCalls boardCalls;
    NameResolver boardNames{boardCalls};
    TextFiles boardFiles{boardNames, console};
    for (size_t i = 0; i < item.hostNames.size(); ++i) {
      const std::string dosName = "IN\\F" + std::to_string(i) + ".SDA";
      boardFiles.OpenTextFile(1, dosName, FileMode::kInput);
      EXPECT_EQ(boardFiles.ReadLine(1), item.hostNames[i]) << item.what;
      boardFiles.CloseFile(1);
    }
    EXPECT_EQ(boardCalls.Count(Call::kReadDirectory, "in"), item.scans) << item.what;
    int failed = 0;
    for (const std::string& entry : boardCalls.log()) {
      if (entry.starts_with("open in/")) ++failed;
    }
    EXPECT_EQ(failed - static_cast<int>(item.hostNames.size()), item.failedOpens) << item.what;
  }
}

TEST_F(TextFilesOpenTest, TheExactNameFirstThenTheFirstTwinBeforeAndAfterTheSwitch) {
  WriteFile(dir / "in/NEWS.SDA", "upper\r\n");
  WriteFile(dir / "in/news.sda", "lower\r\n");
  WriteFile(dir / "in/nEWS.SDA", "mixed\r\n");
  WriteFile(dir / "in/Tips.sda", "Tips\r\n");
  WriteFile(dir / "in/tIPS.SDA", "tIPS\r\n");
  EXPECT_EQ(ReadWhole("IN\\NEWS.SDA"), "upper|");
  EXPECT_EQ(ReadWhole("in\\news.sda"), "upper|");  // names are taken in capitals
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 0);
  // No exact name: the scan answers, with the first twin in byte order.
  EXPECT_EQ(ReadWhole("IN\\TIPS.SDA"), "Tips|");
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 1);
  // From now on the scan answers every name there, and the exact name still wins.
  EXPECT_EQ(ReadWhole("IN\\NEWS.SDA"), "upper|");
  EXPECT_EQ(ReadWhole("IN\\TIPS.SDA"), "Tips|");
  EXPECT_EQ(calls.Count(Call::kOpen, "in/NEWS.SDA"), 3);
  EXPECT_EQ(calls.Count(Call::kOpen, "in/TIPS.SDA"), 1);  // tried once, before the switch
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 1);
}

// A name is opened in capitals wherever its small letter lies: before, in and after each
// eight bytes of it, in a name shorter than eight as well. The host file spelled as asked is
// passed by for the one in capitals.
TEST_F(TextFilesOpenTest, ANameWithOneSmallLetterAnywhereIsOpenedInCapitals) {
  WriteFile(dir / "AB.SDA", "capitals\r\n");
  WriteFile(dir / "in/ABCDEFGHIJKL.SDA", "capitals\r\n");
  for (const std::string capitals : {"AB.SDA", "IN\\ABCDEFGHIJKL.SDA"}) {
    const size_t leaf = capitals.find('\\') + 1;  // 0 where there is no directory part
    for (size_t at = leaf; at < capitals.size(); ++at) {
      std::string asked = capitals;
      asked[at] = AsciiLower(asked[at]);
      if (asked == capitals) continue;  // the dot
      const std::string hostName = (leaf == 0 ? "" : "in/") + asked.substr(leaf);
      WriteFile(dir / hostName, "as asked\r\n");
      EXPECT_EQ(ReadWhole(asked), "capitals|") << asked;
      ASSERT_EQ(::unlink((dir / hostName).c_str()), 0);
    }
  }
}

TEST_F(TextFilesOpenTest, NamesThatAnotherProgramMakesOrRemovesMeanwhile) {
  struct Case {
    const char* what;
    bool switched;  // a name in the directory was missing before
    std::function<void(const testing::TempDir&)> change;
    const char* dosName;
    std::optional<ErrorNumber> error;
    const char* text;
  };
  const auto write = [](const char* name) {
    return [name](const testing::TempDir& board) {
      WriteFile(board / name, "new\r\n");
      testing::SetModified(board / "in", 2001, 2, 3, 4, 5);  // the host's clock may stand still
    };
  };
  const auto remove = [](const char* name) {
    return [name](const testing::TempDir& board) { ::unlink((board / name).c_str()); };
  };
  const std::vector<Case> cases = {
      {"made in small letters", false, write("in/late.sda"), "IN\\LATE.SDA", {}, "new|"},
      {"made in capitals", false, write("in/LATE.SDA"), "IN\\LATE.SDA", {}, "new|"},
      {"made in small letters after the switch",
       true,
       write("in/late.sda"),
       "IN\\LATE.SDA",
       {},
       "new|"},
      {"made in capitals after the switch", true, write("in/LATE.SDA"), "IN\\LATE.SDA", {}, "new|"},
      {"removed", false, remove("in/OLD.SDA"), "IN\\OLD.SDA", ErrorNumber::kFileNotFound, ""},
      {"removed after the switch", true, remove("in/old.sda"), "IN\\OLD.SDA",
       ErrorNumber::kFileNotFound, ""},
  };
  for (const Case& item : cases) {
    testing::TempDir board;
    testing::CurrentDirectory inBoard(board.path());
    testing::MakeDirectory(board / "in");
    WriteFile(board / (item.switched ? "in/old.sda" : "in/OLD.SDA"), "old\r\n");
    testing::FaultySystemCalls boardCalls;
    NameResolver boardNames{boardCalls};
    TextFiles boardFiles{boardNames, console};
    boardFiles.OpenTextFile(1, "IN\\OLD.SDA", FileMode::kInput);  // switches for old.sda
    boardFiles.CloseFile(1);
    EXPECT_EQ(boardCalls.Count(Call::kReadDirectory, "in"), item.switched ? 1 : 0) << item.what;
    item.change(board);
    std::string text;
    EXPECT_EQ(RaisedBy([&] {
                boardFiles.OpenTextFile(1, item.dosName, FileMode::kInput);
                while (!boardFiles.AtEndOfFile(1)) text += boardFiles.ReadLine(1) + "|";
                boardFiles.CloseFile(1);
              }),
              item.error)
        << item.what;
    EXPECT_EQ(text, item.text) << item.what;
  }
}

TEST_F(TextFilesOpenTest, AnExactNameThatIsNoFileOrCannotBeOpened) {
  struct Case {
    const char* what;
    std::function<void(const testing::TempDir&, testing::FaultySystemCalls&)> prepare;
    ErrorNumber error;
    bool missed;  // the open could not tell the name from a missing one
  };
  using Board = const testing::TempDir&;
  using Calls = testing::FaultySystemCalls&;
  const std::vector<Case> cases = {
      {"a directory", [](Board dir, Calls) { testing::MakeDirectory(dir / "in/SUB.SDA"); },
       ErrorNumber::kPathFileAccessError, false},
      {"a FIFO",
       [](Board dir, Calls) { ASSERT_EQ(::mkfifo((dir / "in/SUB.SDA").c_str(), 0644), 0); },
       ErrorNumber::kPathFileAccessError, false},
      {"a link that leads round in a circle",
       [](Board dir, Calls) { ASSERT_EQ(::symlink("SUB.SDA", (dir / "in/SUB.SDA").c_str()), 0); },
       ErrorNumber::kPathFileAccessError, false},
      {"a link that leads nowhere",
       [](Board dir, Calls) { ASSERT_EQ(::symlink("GONE.SDA", (dir / "in/SUB.SDA").c_str()), 0); },
       ErrorNumber::kPathFileAccessError, true},
      {"an open that fails",
       [](Board dir, Calls calls) {
         WriteFile(dir / "in/SUB.SDA", "x\r\n");
         calls.Plan(Fault{.call = Call::kOpen, .error = EIO, .pathPart = "in/SUB.SDA"});
       },
       ErrorNumber::kDiskMediaError, false},
      {"too many open files",
       [](Board dir, Calls calls) {
         WriteFile(dir / "in/SUB.SDA", "x\r\n");
         calls.Plan(Fault{.call = Call::kOpen, .error = EMFILE, .pathPart = "in/SUB.SDA"});
       },
       ErrorNumber::kTooManyFiles, false},
  };
  for (const Case& item : cases) {
    testing::TempDir board;
    testing::CurrentDirectory inBoard(board.path());
    testing::MakeDirectory(board / "in");
    testing::FaultySystemCalls boardCalls;
    NameResolver boardNames{boardCalls};
    TextFiles boardFiles{boardNames, console};
    item.prepare(board, boardCalls);
    EXPECT_EQ(RaisedBy([&] { boardFiles.OpenTextFile(1, "IN\\SUB.SDA", FileMode::kInput); }),
              item.error)
        << item.what;
    EXPECT_FALSE(boardFiles.IsOpen(1)) << item.what;
    // Only a name that may be missing makes the directory's scan answer from now on.
    EXPECT_EQ(boardNames.ExactName("IN\\NEXT.SDA", Place::kOpenTextFile).has_value(), !item.missed)
        << item.what;
  }
}

// Output never writes through a link: the name gets a file of its own, the directory's scan
// stays true without another, and a file being read under the very name is still refused.
TEST_F(TextFilesOpenTest, OutputReplacesALinkAndLeavesWhatItLedTo) {
  WriteFile(dir / "in/NEWS.SDA", "news\r\n");
  ASSERT_EQ(::symlink("NEWS.SDA", (dir / "in/SOFT.TXT").c_str()), 0);
  ASSERT_EQ(::link((dir / "in/NEWS.SDA").c_str(), (dir / "in/HARD.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("GONE.SDA", (dir / "in/GONE.TXT").c_str()), 0);
  files.OpenTextFile(1, "IN\\NEWS.SDA", FileMode::kInput);
  for (const char* name : {"IN\\SOFT.TXT", "IN\\HARD.TXT", "IN\\GONE.TXT"}) {
    files.OpenTextFile(2, name, FileMode::kOutput);
    files.WriteLine(2, "made");
    files.CloseFile(2);
    files.OpenTextFile(3, name, FileMode::kInput);
    EXPECT_EQ(files.ReadLine(3), "made") << name;
    files.CloseFile(3);
  }
  EXPECT_EQ(files.ReadLine(1), "news");
  EXPECT_EQ(RaisedBy([&] { files.OpenTextFile(2, "in\\news.sda", FileMode::kOutput); }),
            ErrorNumber::kPathFileAccessError);
  files.CloseFile(1);
  EXPECT_EQ(testing::ReadFile(dir / "in/NEWS.SDA"), "news\r\n");
  EXPECT_FALSE(testing::Exists(dir / "in/GONE.SDA"));
  EXPECT_EQ(calls.Count(Call::kReadDirectory, "in"), 1);
}

// An I/O error while deleting is said as what it is, never as a read-only file skipped.
TEST_F(TextFilesOpenTest, AFailedLookWhileDeletingIsNoReadOnlyFile) {
  WriteFile(dir / "in/NEWS.SDA", "news\r\n");
  calls.Plan(Fault{.call = Call::kStat,
                   .error = EIO,
                   .pathPart = "in/NEWS.SDA",
                   .everyTime = true,
                   .wholePath = true});
  EXPECT_EQ(testing::CauseRaisedBy([&] { files.DeleteFiles("IN\\NEWS.SDA"); }),
            "cannot remove in/NEWS.SDA: Input/output error");
  EXPECT_TRUE(testing::Exists(dir / "in/NEWS.SDA"));
}

}  // namespace
}  // namespace talmero
