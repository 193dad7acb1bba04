// Entries that DIR, DEL and REN could not look at, and what the interpreter tells its run on
// its own channel: what DIR did not list and why, and what the host said of a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/interpreter_channel.h"
#include "command/interpreter.h"
#include "support/faulty_system_calls.h"
#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Exists;
using testing::Fault;
using testing::RunInterpreter;
using testing::TempDir;
using testing::WriteFile;

// A directory with two files and a link to one of them; the command line runs in it in this
// process, with one look failing.
class FailedLookEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("NEWS.SDA", "news");
    WriteFile("OTHER.SDA", "other");
    ASSERT_EQ(::symlink("NEWS.SDA", "LINK.SDA"), 0);
    ASSERT_EQ(::symlink("OTHER.SDA", "LINK.TXT"), 0);
  }
  // Runs the line with a look (a Stat) at `path` failing with `error`.
  int Run(const std::string& line, const std::string& path, int error) {
    calls.Plan(Fault{.call = Call::kStat,
                     .error = error,
                     .pathPart = path,
                     .everyTime = true,
                     .wholePath = true});
    return RunCommandLine(line, output.out(), output.err(), calls);
  }
  TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  testing::CapturedOutput output;
};

TEST_F(FailedLookEntriesTest, ADirThatCannotLookAtAMatchingEntryFailsAndLeavesNoListing) {
  struct Case {
    const char* path;  // the entry whose look fails
    int error;
    const char* message;
  };
  for (const Case& item : {
           Case{"NEWS.SDA", EIO, "General failure\r\n"},  // the look for its line
           Case{"LINK.SDA", EIO, "General failure\r\n"},  // the scan's look at a link
           Case{"LINK.SDA", EOVERFLOW, "General failure\r\n"},
           Case{"LINK.SDA", ENOMEM, "General failure\r\n"},
           Case{"NEWS.SDA", EACCES, "Access denied\r\n"},
       }) {
    TempDir other;
    testing::CurrentDirectory there(other.path());
    WriteFile("NEWS.SDA", "news");
    ASSERT_EQ(::symlink("NEWS.SDA", "LINK.SDA"), 0);
    testing::FaultySystemCalls faulty;
    faulty.Plan(Fault{.call = Call::kStat,
                      .error = item.error,
                      .pathPart = item.path,
                      .everyTime = true,
                      .wholePath = true});
    testing::CapturedOutput captured;
    EXPECT_EQ(RunCommandLine("dir *.sda > LIST.TXT", captured.out(), captured.err(), faulty), 1)
        << item.path << " " << item.error;
    EXPECT_EQ(captured.Err(), item.message) << item.path << " " << item.error;
    EXPECT_FALSE(Exists("LIST.TXT")) << item.path << " " << item.error;
  }
}

TEST_F(FailedLookEntriesTest, ADirThatCannotLookAtTheNamedEntryFails) {
  EXPECT_EQ(Run("dir link.sda", "LINK.SDA", EIO), 1);
  EXPECT_EQ(output.Err(), "General failure\r\n");
  EXPECT_EQ(output.Out(), "");
}

TEST_F(FailedLookEntriesTest, AnUnrelatedEntryThatCannotBeLookedAtFailsNothing) {
  EXPECT_EQ(Run("dir *.sda > LIST.TXT", "LINK.TXT", EIO), 0);
  EXPECT_EQ(output.Err(), "");
  const std::string listing = testing::ReadFile("LIST.TXT");
  for (const char* name : {"LINK     SDA", "NEWS     SDA", "OTHER    SDA"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << name;
  }
}

TEST_F(FailedLookEntriesTest, AnEntryGoneOrThatCannotBeLookedAtByItsNatureIsLeftOut) {
  struct Case {
    int error;
    const char* message;
  };
  for (const Case& item :
       {Case{ENOENT, ""}, Case{ENOTDIR, ""},
        Case{ELOOP, "NEWS.SDA is no file or directory and is not listed\r\n"},
        Case{ENAMETOOLONG, "NEWS.SDA is no file or directory and is not listed\r\n"}}) {
    testing::FaultySystemCalls faulty;
    faulty.Plan(Fault{.call = Call::kStat,
                      .error = item.error,
                      .pathPart = "NEWS.SDA",
                      .everyTime = true,
                      .wholePath = true});
    testing::CapturedOutput captured;
    EXPECT_EQ(RunCommandLine("dir *.sda > LIST.TXT", captured.out(), captured.err(), faulty), 0)
        << item.error;
    EXPECT_EQ(captured.Err(), item.message) << item.error;
    const std::string listing = testing::ReadFile("LIST.TXT");
    EXPECT_EQ(listing.find("NEWS     SDA"), std::string::npos) << item.error;
    EXPECT_NE(listing.find("OTHER    SDA"), std::string::npos) << item.error;
  }
}

TEST_F(FailedLookEntriesTest, DelAndRenFailOnAnEntryTheyCannotLookAt) {
  EXPECT_EQ(Run("del *.sda", "LINK.SDA", EIO), 1);
  EXPECT_EQ(output.Err(), "General failure\r\n");
  for (const char* name : {"NEWS.SDA", "OTHER.SDA", "LINK.SDA"}) EXPECT_TRUE(Exists(name)) << name;

  testing::FaultySystemCalls renaming;
  renaming.Plan(Fault{.call = Call::kStat,
                      .error = EIO,
                      .pathPart = "LINK.SDA",
                      .everyTime = true,
                      .wholePath = true});
  testing::CapturedOutput renamed;
  EXPECT_EQ(RunCommandLine("ren link.sda NEW.SDA", renamed.out(), renamed.err(), renaming), 1);
  EXPECT_EQ(renamed.Err(), "General failure\r\n");
  EXPECT_TRUE(Exists("LINK.SDA"));
  EXPECT_FALSE(Exists("NEW.SDA"));
}

TEST_F(FailedLookEntriesTest, AnIoErrorWhileDeletingIsNoReadOnlyFileSkipped) {
  ASSERT_EQ(::chmod("OTHER.SDA", 0444), 0);
  // The look before the removal of NEWS.SDA fails: said as what it is, not "Access denied".
  calls.Plan(Fault{.call = Call::kStat, .error = EIO, .pathPart = "NEWS.SDA", .wholePath = true});
  EXPECT_EQ(RunCommandLine("del news.sda", output.out(), output.err(), calls), 1);
  EXPECT_EQ(output.Err(), "General failure\r\n");
  EXPECT_TRUE(Exists("NEWS.SDA"));  // whether it is read-only could not be told
  testing::CapturedOutput readOnly;
  EXPECT_EQ(RunCommandLine("del other.sda", readOnly.out(), readOnly.err()), 1);
  EXPECT_EQ(readOnly.Err(), "Access denied\r\n");
}

// The records on descriptor 3, each as its kind and fields joined by "|".
std::vector<std::string> Records(const std::string& bytes) {
  std::vector<std::string> records;
  std::string whole;
  const interpreter_channel::Records parsed = interpreter_channel::ParseRecords(bytes);
  EXPECT_EQ(parsed.wrong, "");
  for (const interpreter_channel::Record& record : parsed.records) {
    std::string line = record.kind;
    std::vector<std::string_view> fields;
    for (const std::string& field : record.fields) {
      line += "|" + field;
      fields.push_back(field);
    }
    whole += interpreter_channel::Encode(record.kind, fields);
    records.push_back(line);
  }
  EXPECT_EQ(whole, bytes);  // nothing but whole records
  return records;
}

TEST(InterpreterChannelTest, DirTellsTheRunWhatItDidNotListAndWhy) {
  TempDir dir;
  testing::MakeDirectory(dir / "in");
  for (const char* name :
       {"NEWS.SDA", "news.sda", "my news.sda", "verylongname.sda", "a.txt", "long name.txt"}) {
    WriteFile(dir / (std::string("in/") + name), "x");
  }
  ASSERT_EQ(::symlink("LOOP.SDA", (dir / "in/LOOP.SDA").c_str()), 0);
  const testing::InterpreterResult result =
      RunInterpreter("dir in\\*.sda > sdafile.doc", dir.path(), testing::Channel::kFile);
  EXPECT_EQ(result.exitStatus, 0);
  std::vector<std::string> records = Records(result.channel);
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{
                         "unlisted|cannot be looked at (Too many levels of symbolic links)|"
                         "in/LOOP.SDA",
                         "unlisted|case twin of in/NEWS.SDA|in/news.sda",
                         "unlisted|no DOS name|in/my news.sda",
                         "unlisted|no DOS name|in/verylongname.sda",
                     }));
  // The screen says what it always said.
  EXPECT_NE(result.err.find("my news.sda has no DOS name and is not listed\r\n"),
            std::string::npos);
  EXPECT_NE(result.err.find("LOOP.SDA is no file or directory and is not listed\r\n"),
            std::string::npos);
  // Without a channel nothing is told; one that takes no writes fails the command, which then
  // leaves no listing that could pass for one whose names were all told.
  const testing::InterpreterResult plain = RunInterpreter("dir in\\*.sda", dir.path());
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(plain.err, result.err);
  ::unlink((dir / "SDAFILE.DOC").c_str());
  const testing::InterpreterResult lost =
      RunInterpreter("dir in\\*.sda > sdafile.doc", dir.path(), testing::Channel::kUnwritable);
  EXPECT_EQ(lost.exitStatus, kChannelLost);
  EXPECT_FALSE(testing::ExistsInAnyCase(dir / "SDAFILE.DOC"));
  // Where every name was listed, nothing was to be told: the command is whole.
  const testing::InterpreterResult nothingToTell =
      RunInterpreter("dir in\\a.*", dir.path(), testing::Channel::kUnwritable);
  EXPECT_EQ(nothingToTell.exitStatus, 0);
}

// An interpreter that cannot tell whether the run gave it a channel runs no command: what it
// had to tell could be lost.
TEST(InterpreterChannelTest, AChannelIsKnownOpenKnownClosedOrAFailure) {
  struct Case {
    int error;
    std::optional<int> found;
  };
  for (const Case& item : {Case{EBADF, -1}, Case{EIO, std::nullopt}, Case{ENOMEM, std::nullopt}}) {
    testing::FaultySystemCalls calls;
    calls.Plan({.call = Call::kFstat, .error = item.error});
    EXPECT_EQ(FindRunChannel(calls), item.found) << item.error;
  }
  // Open, it is the channel: DirTellsTheRunWhatItDidNotListAndWhy.
}

// Runs the line in this process, with `fault` planned and a channel; the records it told.
std::vector<std::string> TellingRun(const std::string& line, Fault fault, int expectedStatus,
                                    const std::string& expectedErr,
                                    const std::vector<Fault>& more = {}) {
  testing::FaultySystemCalls calls;
  calls.Plan(fault);
  for (const Fault& another : more) calls.Plan(another);
  testing::CapturedOutput output;
  TempDir channelDir;
  const int channel = ::open((channelDir / "channel").c_str(), O_RDWR | O_CREAT, 0644);
  EXPECT_GE(channel, 0);
  EXPECT_EQ(RunCommandLine(line, output.out(), output.err(), calls, channel), expectedStatus)
      << line;
  EXPECT_EQ(output.Err(), expectedErr) << line;
  ::close(channel);
  return Records(testing::ReadFile(channelDir / "channel"));
}

TEST(InterpreterChannelTest, AFailedCommandTellsTheRunWhatTheHostSaid) {
  TempDir dir;
  testing::CurrentDirectory here(dir.path());
  WriteFile("NEWS.SDA", "x");
  using Told = std::vector<std::string>;
  EXPECT_EQ(TellingRun("dir *.sda > sdafile.doc",
                       {.call = Call::kOpen, .error = EACCES, .pathPart = "SDAFILE.DOC"}, 1,
                       "File creation error\r\n"),
            Told{"failed|create|SDAFILE.DOC|Permission denied"});
  EXPECT_EQ(
      TellingRun("dir *.sda > LIST.TXT",
                 {.call = Call::kStat, .error = EIO, .pathPart = "NEWS.SDA", .wholePath = true}, 1,
                 "General failure\r\n"),
      Told{"failed|look at|NEWS.SDA|Input/output error"});
  EXPECT_EQ(TellingRun("dir *.sda > LIST.TXT",
                       {.call = Call::kWrite, .error = ENOSPC, .pathPart = "LIST.TXT"}, 1,
                       "Insufficient disk space\r\n"),
            Told{"failed|write to|LIST.TXT|No space left on device"});
  EXPECT_EQ(TellingRun("dir *.sda > LIST.TXT",
                       {.call = Call::kReadDirectory, .nth = 2, .error = EIO, .pathPart = "."}, 1,
                       "General failure\r\n"),
            Told{"failed|read directory|.|Input/output error"});
  // The first failure is the cause: a target that could not be taken back follows from it.
  EXPECT_EQ(TellingRun("dir *.sda > LIST.TXT",
                       {.call = Call::kClose, .error = EIO, .pathPart = "LIST.TXT"}, 1,
                       "General failure\r\nAccess denied\r\n",
                       {{.call = Call::kUnlink, .error = EACCES, .pathPart = "LIST.TXT"}}),
            Told{"failed|close|LIST.TXT|Input/output error"});
  EXPECT_EQ(
      TellingRun("del news.sda", {.call = Call::kUnlink, .error = EIO, .pathPart = "NEWS.SDA"}, 1,
                 "General failure\r\n"),
      Told{"failed|remove|NEWS.SDA|Input/output error"});
  EXPECT_EQ(TellingRun("ren news.sda NEW.SDA",
                       {.call = Call::kRenameNoReplace, .error = EIO, .pathPart = "NEWS.SDA"}, 1,
                       "General failure\r\n"),
            Told{"failed|rename|NEWS.SDA|Input/output error"});
}

}  // namespace
}  // namespace talmero
