// What a failure of the numbered files names where the failure itself has no host path of its
// own (a bad name, a directory missing on the way, a read past the end, a file in the wrong
// mode): the operation of the call and the name as the caller asked for it, or the open file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "files/text_files.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::CauseRaisedBy;
using testing::WriteFile;

class TextFilesCauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirectory(dir / "in");
    testing::MakeDirectory(dir / "out");
    WriteFile(dir / "in/ONE.SDA", "only\r\n");
    WriteFile(dir / "in/NEWS.SDA", "news\r\n");
    WriteFile(dir / "in/news.sda", "twin\r\n");
    ASSERT_EQ(::chmod((dir / "in/news.sda").c_str(), 0444), 0);
    WriteFile(dir / "FILE", "");
  }

  testing::TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  testing::TestConsole console;
};

TEST_F(TextFilesCauseTest, AFailureWithoutAPathOfItsOwnNamesWhatTheCallWasAbout) {
  struct Case {
    const char* what;
    std::function<void(TextFiles&)> action;
    std::string cause;
  };
  const Case cases[] = {
      {"a directory missing on the way to read",
       [](TextFiles& f) { f.OpenTextFile(1, "nope\\A.SDA", FileMode::kInput); },
       "cannot open NOPE/A.SDA: No such file or directory"},
      {"a directory missing on the way to write",
       [](TextFiles& f) { f.OpenTextFile(2, "NOPE\\A.TXT", FileMode::kOutput); },
       "cannot create NOPE/A.TXT: No such file or directory"},
      {"a file on the way to append",
       [](TextFiles& f) { f.OpenTextFile(3, "FILE\\ACT.LOG", FileMode::kAppend); },
       "cannot append to FILE/ACT.LOG: Not a directory"},
      {"an empty name", [](TextFiles& f) { f.OpenTextFile(1, "", FileMode::kInput); },
       "cannot open: Bad file name"},
      {"a number already open",
       [](TextFiles& f) {
         f.OpenTextFile(1, "IN\\ONE.SDA", FileMode::kInput);
         f.OpenTextFile(1, "IN\\NEWS.SDA", FileMode::kInput);
       },
       "cannot open IN/NEWS.SDA: File number already open"},
      {"a device that does not go the mode's way",
       [](TextFiles& f) { f.OpenTextFile(1, "lpt1:", FileMode::kInput); },
       "cannot open LPT1:: File not open in a mode that allows this"},
      {"a read past the end",
       [](TextFiles& f) {
         f.OpenTextFile(1, "IN\\ONE.SDA", FileMode::kInput);
         f.ReadLine(1);
         f.ReadLine(1);
       },
       "cannot read in/ONE.SDA: Input past end of file"},
      {"a read of a file open to write",
       [](TextFiles& f) {
         f.OpenTextFile(2, "OUT\\A.TXT", FileMode::kOutput);
         f.ReadLine(2);
       },
       "File not open in a mode that allows this"},
      {"a copy from a file open to write",
       [](TextFiles& f) {
         f.OpenTextFile(2, "OUT\\A.TXT", FileMode::kOutput);
         f.OpenTextFile(3, "OUT\\B.TXT", FileMode::kOutput);
         f.CopyRemainingLines(2, 3);
       },
       "cannot read out/A.TXT: File not open in a mode that allows this"},
      {"a copy to a file open to read",
       [](TextFiles& f) {
         f.OpenTextFile(1, "IN\\ONE.SDA", FileMode::kInput);
         f.CopyRemainingLines(1, 1);
       },
       "cannot write to in/ONE.SDA: File not open in a mode that allows this"},
      {"a deletion of an empty name", [](TextFiles& f) { f.DeleteFiles(""); },
       "cannot remove: Illegal function call"},
      {"a deletion in a missing directory", [](TextFiles& f) { f.DeleteFiles("NOPE\\*.SDA"); },
       "cannot remove NOPE/*.SDA: No such file or directory"},
      {"a deletion of nothing", [](TextFiles& f) { f.DeleteFiles("in\\*.xyz"); },
       "cannot remove IN/*.XYZ: File not found"},
      {"a deletion of a name with a read-only case twin",
       [](TextFiles& f) { f.DeleteFiles("IN\\NEWS.SDA"); },
       "cannot remove IN/NEWS.SDA: Has a read-only case twin"},
      {"a replacement of a name with a read-only case twin",
       [](TextFiles& f) { f.OpenTextFile(2, "in\\news.sda", FileMode::kOutput); },
       "cannot create IN/NEWS.SDA: Has a read-only case twin"},
  };
  for (const Case& item : cases) {
    NameResolver names;
    TextFiles each{names, console};
    EXPECT_EQ(CauseRaisedBy([&] { item.action(each); }), item.cause) << item.what;
  }
}

}  // namespace
}  // namespace talmero
