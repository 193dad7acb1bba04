// The numbered files under planned failures of the system calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "disk/read_only.h"
#include "files/text_files.h"
#include "support/faulty_system_calls.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "system/signals.h"

namespace talmero {
namespace {

using testing::Call;
using testing::CurrentDirectory;
using testing::Fault;
using testing::RaisedBy;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A console that notes where in the log of system calls it was told to catch up.
class LoggedConsole : public testing::TestConsole {
 public:
  explicit LoggedConsole(const testing::FaultySystemCalls& calls) : calls_(calls) {}
  void BeforeBlocking() override {
    TestConsole::BeforeBlocking();
    toldAt.push_back(calls_.log().size());
  }
  std::vector<size_t> toldAt;  // the number of calls made by then, for each time

 private:
  const testing::FaultySystemCalls& calls_;
};

class TextFilesFaultTest : public ::testing::Test {
 protected:
  TempDir dir;
  CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  NameResolver names{calls};
  LoggedConsole console{calls};
  TextFiles files{names, console};
};

// `count` lines of 98 characters each, so that 100-byte lines straddle every block edge.
std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(98, '.');
    text += line + "\r\n";
  }
  return text;
}

TEST_F(TextFilesFaultTest, TheLinesOfABlockReachTheKernelBeforeTheNextBlockIsRead) {
  constexpr size_t kLine = 100;
  constexpr size_t kBlock = LineReader::kBlockSize;
  const std::string text = Lines(3000);  // almost five blocks
  WriteFile("BIG.SDA", text);
  files.OpenTextFile(3, "BIG.SDA", FileMode::kInput);
  files.OpenTextFile(4, "BIG.TXT", FileMode::kOutput);
  files.CopyRemainingLines(3, 4);
  files.CloseAllFiles();
  EXPECT_EQ(ReadFile("BIG.TXT"), text);

  // Before each block is read, every line known to be whole is written: a line is known to
  // end once the byte behind its CR LF has been read (it might have been another LF).
  size_t written = 0;
  int blocksRead = 0;
  for (const std::string& entry : calls.log()) {
    if (entry.starts_with("write BIG.TXT ")) written += std::stoul(entry.substr(14));
    if (!entry.starts_with("read BIG.SDA ")) continue;
    const size_t bytesRead = std::min(blocksRead * kBlock, text.size());
    const size_t wholeLines = bytesRead == 0 ? 0 : (bytesRead - 1) / kLine;
    EXPECT_EQ(written, wholeLines * kLine) << "before block " << blocksRead + 1;
    ++blocksRead;
  }
  // The file is read to the length it had when opened: no read to find the end.
  EXPECT_EQ(blocksRead, static_cast<int>(text.size() / kBlock) + 1);
}

TEST_F(TextFilesFaultTest, TheConsoleCatchesUpRightBeforeEveryBlockIsRead) {
  WriteFile("BIG.SDA", Lines(3000));
  // An interrupted read is made again, and may block again.
  calls.Plan(Fault{.call = Call::kRead, .nth = 2, .error = EINTR, .pathPart = "BIG.SDA"});
  files.OpenTextFile(3, "BIG.SDA", FileMode::kInput);
  files.OpenTextFile(4, "BIG.TXT", FileMode::kOutput);
  files.CopyRemainingLines(3, 4);
  files.OpenTextFile(5, "BIG.TXT", FileMode::kInput);
  while (!files.AtEndOfFile(5)) files.ReadLine(5);
  files.CloseAllFiles();
  int reads = 0;
  for (size_t i = 0; i < calls.log().size(); ++i) {
    if (!calls.log()[i].starts_with("read BIG.")) continue;
    ++reads;
    EXPECT_NE(std::find(console.toldAt.begin(), console.toldAt.end(), i), console.toldAt.end())
        << calls.log()[i] << " (call " << i << ")";
  }
  EXPECT_GE(reads, 11);
}

// A copy whose write failed writes nothing more, as WriteLine would not: the failure is
// raised and the file keeps what it had before that write (here nothing).
TEST_F(TextFilesFaultTest, ACopyWritesNothingMoreAfterItsWriteFailed) {
  struct Case {
    const char* name;
    Fault fault;
    bool filtered;
    ErrorNumber expected;
  };
  const Fault failed{.call = Call::kWrite, .error = EIO, .pathPart = "BIG.TXT"};
  const Fault cutShort{.call = Call::kWrite, .pathPart = "BIG.TXT", .shortTo = 150};
  const TextFiles::LineFilter keepAll = [](std::string_view line, std::string& out) {
    out += line;
    return true;
  };
  WriteFile("BIG.SDA", Lines(3000));
  for (const Case& item :
       {Case{"copy, a failed write", failed, false, ErrorNumber::kDiskMediaError},
        Case{"copy, a short write", cutShort, false, ErrorNumber::kDiskFull},
        Case{"filter, a failed write", failed, true, ErrorNumber::kDiskMediaError},
        Case{"filter, a short write", cutShort, true, ErrorNumber::kDiskFull}}) {
    testing::FaultySystemCalls faulty;
    faulty.Plan(item.fault);
    NameResolver fresh(faulty);
    TextFiles copy(fresh, console);
    copy.OpenTextFile(3, "BIG.SDA", FileMode::kInput);
    copy.OpenTextFile(4, "BIG.TXT", FileMode::kOutput);
    try {
      item.filtered ? copy.FilterRemainingLines(3, 4, keepAll) : copy.CopyRemainingLines(3, 4);
      ADD_FAILURE() << item.name << ": no failure";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), item.expected) << item.name;
    }
    copy.CloseAllFiles();
    EXPECT_EQ(faulty.Count(Call::kWrite, "BIG.TXT"), 1) << item.name;
    EXPECT_EQ(ReadFile("BIG.TXT"), "") << item.name;
    ::unlink("BIG.TXT");
  }
}

TEST_F(TextFilesFaultTest, CloseAllFilesClosesEveryFileWhenOneCloseFails) {
  WriteFile("A.TXT", "a\r\n");
  calls.Plan(Fault{.call = Call::kClose, .error = EIO, .pathPart = "A.TXT"});
  files.OpenTextFile(1, "A.TXT", FileMode::kInput);
  files.OpenTextFile(2, "B.TXT", FileMode::kOutput);
  files.OpenTextFile(3, "C.TXT", FileMode::kOutput);
  EXPECT_EQ(RaisedBy([&] { files.CloseAllFiles(); }), ErrorNumber::kDiskMediaError);
  for (int number : {1, 2, 3}) EXPECT_FALSE(files.IsOpen(number)) << number;
  EXPECT_EQ(calls.Count(Call::kClose), 3);
}

TEST_F(TextFilesFaultTest, ALogIsLookedAtWhereItsLengthIsNotWhatThisProgramLeft) {
  WriteFile("A.LOG", "old\r\n\x1A");
  WriteFile("B.LOG", "old\r\n");
  struct Step {
    const char* log;
    bool endedByAnother;  // another program ends the log in Ctrl-Z before the entry
    bool looked;          // the entry looks at the log's end, under its lock, let go at the close
  };
  // Two logs by turns: each log's first entry looks, and a later one where its length changed.
  const std::vector<Step> steps = {
      {"A.LOG", false, true},  {"A.LOG", false, false}, {"B.LOG", false, true},
      {"A.LOG", false, false}, {"B.LOG", true, true},   {"B.LOG", false, false},
      {"A.LOG", true, true},   {"A.LOG", false, false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.endedByAnother) WriteFile(step.log, ReadFile(step.log) + "\x1A");
    const int locksBefore = calls.Count(Call::kLock, step.log);
    files.OpenTextFile(2, step.log, FileMode::kAppend);
    files.WriteLine(2, "entry " + std::to_string(i));
    files.CloseFile(2);
    EXPECT_EQ(calls.Count(Call::kLock, step.log) - locksBefore, step.looked ? 2 : 0) << i;
  }
  EXPECT_EQ(ReadFile("A.LOG"), "old\r\nentry 0\r\nentry 1\r\nentry 3\r\nentry 6\r\nentry 7\r\n");
  EXPECT_EQ(ReadFile("B.LOG"), "old\r\nentry 2\r\nentry 4\r\nentry 5\r\n");
}

TEST_F(TextFilesFaultTest, TheLockTakenToMendALogIsLetGoAtItsClose) {
  // The log is the first file written: the flush keeps a duplicate of its descriptor, which
  // shares its lock, until the end of the run.
  WriteFile("A.LOG", "old\r\n\x1A");
  for (int entry = 0; entry < 2; ++entry) {
    files.OpenTextFile(2, "A.LOG", FileMode::kAppend);
    files.WriteLine(2, "entry " + std::to_string(entry));
    files.CloseFile(2);
    // Another run that shares the log takes its lock at once.
    const int other = ::open("A.LOG", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << entry;
    ::close(other);
    // and ends it in Ctrl-Z again, so that the next entry mends it too
    WriteFile("A.LOG", ReadFile("A.LOG") + "\x1A");
  }
  EXPECT_EQ(ReadFile("A.LOG"), "old\r\nentry 0\r\nentry 1\r\n\x1A");
}

TEST_F(TextFilesFaultTest, ANameIsCutTo255CharactersBeforeItIsLookedUp) {
  const std::string name(255, 'X');  // the longest name a Linux directory holds
  WriteFile(name, "found\r\n");
  files.OpenTextFile(1, name + "BEHIND THE CUT", FileMode::kInput);
  EXPECT_EQ(files.ReadLine(1), "found");
  for (const std::string& entry : calls.log()) {
    EXPECT_EQ(entry.find("BEHIND"), std::string::npos) << entry;
  }
}

TEST_F(TextFilesFaultTest, AWriteThatFailsLeavesWholeLinesOrSaysWhyItCouldNot) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    ErrorNumber expected;
    const char* operation;  // what the failure report names
    std::string left;       // the file afterwards
  };
  const Fault shortWrite{.call = Call::kWrite, .nth = 2, .pathPart = "OUT.TXT", .shortTo = 3};
  const Fault failedCutBack{.call = Call::kTruncate, .error = EIO, .pathPart = "OUT.TXT"};
  const std::vector<Case> cases = {
      {"a full disk",
       {{.call = Call::kWrite, .nth = 2, .error = ENOSPC, .pathPart = "OUT.TXT"}},
       ErrorNumber::kDiskFull,
       "write to",
       "first\r\n"},
      {"a short write", {shortWrite}, ErrorNumber::kDiskFull, "write to", "first\r\n"},
      {"a short write that cannot be cut back",
       {shortWrite, failedCutBack},
       ErrorNumber::kDiskMediaError,
       "cut back",
       "first\r\nsec"},
  };
  for (const Case& item : cases) {
    testing::FaultySystemCalls faulty;
    for (const Fault& fault : item.faults) faulty.Plan(fault);
    NameResolver fresh(faulty);
    TextFiles out(fresh, console);
    out.OpenTextFile(4, "OUT.TXT", FileMode::kOutput);
    out.WriteLine(4, "first");
    try {
      out.WriteLine(4, "second");
      ADD_FAILURE() << item.name << ": no failure";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), item.expected) << item.name;
      EXPECT_EQ(error.operation(), item.operation) << item.name;
    }
    out.CloseAllFiles();
    EXPECT_EQ(ReadFile("OUT.TXT"), item.left) << item.name;
    ::unlink("OUT.TXT");
  }
}

// A read that fails in the middle of a line: the copy holds the whole lines before it, every
// one that was known to be whole before that read, and nothing of the line it cut.
TEST_F(TextFilesFaultTest, AReadThatFailsInTheMiddleOfACopyLeavesWholeLines) {
  struct Case {
    const char* name;
    std::string text;
    long written;  // how much the copy holds afterwards; -1: whole lines, as many as may be
  };
  const auto linesOf = [](size_t length, size_t count, const std::string& inside) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      std::string line = std::to_string(i) + inside;
      line.resize(length - 2, '.');
      text += line + "\r\n";
    }
    return text;
  };
  constexpr long kBlock = static_cast<long>(LineReader::kBlockSize);
  const std::vector<Case> cases = {
      // The block's last line is whole, but the LFs that might follow it are in the next block.
      {"lines that end with the block", linesOf(128, 2000, ""), kBlock - 128},
      {"lines across the block's end", linesOf(100, 2000, ""), (kBlock - 1) / 100 * 100},
      {"lines with an LF inside", linesOf(100, 2000, "\n"), (kBlock - 1) / 100 * 100},
      {"lines in pieces", linesOf(302, 600, ""), -1},
  };
  for (const Case& item : cases) {
    WriteFile("BIG.SDA", item.text);
    testing::FaultySystemCalls faulty;
    faulty.Plan(Fault{.call = Call::kRead, .nth = 2, .error = EIO, .pathPart = "BIG.SDA"});
    NameResolver fresh(faulty);
    TextFiles copy(fresh, console);
    copy.OpenTextFile(3, "BIG.SDA", FileMode::kInput);
    copy.OpenTextFile(4, "BIG.TXT", FileMode::kOutput);
    EXPECT_EQ(RaisedBy([&] { copy.CopyRemainingLines(3, 4); }), ErrorNumber::kDiskMediaError)
        << item.name;
    copy.CloseAllFiles();

    // What a whole copy gives, of which the failed one holds the start.
    NameResolver wholeNames;
    TextFiles whole(wholeNames, console);
    whole.OpenTextFile(3, "BIG.SDA", FileMode::kInput);
    whole.OpenTextFile(4, "WHOLE.TXT", FileMode::kOutput);
    whole.CopyRemainingLines(3, 4);
    whole.CloseAllFiles();
    const std::string left = ReadFile("BIG.TXT");
    EXPECT_TRUE(ReadFile("WHOLE.TXT").starts_with(left)) << item.name;
    EXPECT_TRUE(left.ends_with("\r\n")) << item.name;
    EXPECT_GT(left.size(), static_cast<size_t>(kBlock) - 400) << item.name;
    if (item.written >= 0) {
      EXPECT_EQ(static_cast<long>(left.size()), item.written) << item.name;
    }
  }
}

// Where the kernel lets a signal interrupt a call: an ending signal noted by then ends the
// copy with RunEnding, and the file holds whole lines; any other signal only repeats the call.
TEST_F(TextFilesFaultTest, AnInterruptedCallActsOnAnEndingSignal) {
  struct Case {
    const char* name;
    Fault fault;
    bool ending;
  };
  const std::string text = Lines(3000);
  WriteFile("BIG.SDA", text);
  for (const Case& item : {
           Case{"open", {.call = Call::kOpen, .error = EINTR, .pathPart = "BIG.TXT"}, true},
           Case{"read", {.call = Call::kRead, .nth = 3, .error = EINTR, .pathPart = "BIG"}, true},
           Case{"write", {.call = Call::kWrite, .nth = 2, .error = EINTR, .pathPart = "BIG"}, true},
           Case{"write cut short by the signal",
                {.call = Call::kWrite, .nth = 2, .pathPart = "BIG", .shortTo = 150},
                true},
           Case{"read, no ending signal",
                {.call = Call::kRead, .nth = 3, .error = EINTR, .pathPart = "BIG"},
                false},
       }) {
    testing::FaultySystemCalls faulty;
    faulty.Plan(item.fault);
    NameResolver fresh(faulty);
    TextFiles copy(fresh, console);
    if (item.ending) signals::Note(SIGTERM);
    int endedBy = 0;
    try {
      copy.OpenTextFile(3, "BIG.SDA", FileMode::kInput);
      copy.OpenTextFile(4, "BIG.TXT", FileMode::kOutput);
      copy.CopyRemainingLines(3, 4);
    } catch (const RunEnding& ended) {
      endedBy = ended.signal();
    }
    copy.CloseAllFiles();
    EXPECT_EQ(signals::TakeEnding(), 0) << item.name;
    EXPECT_EQ(endedBy, item.ending ? SIGTERM : 0) << item.name;
    const std::string copied = testing::Exists("BIG.TXT") ? ReadFile("BIG.TXT") : "";
    EXPECT_EQ(copied.size() % 100, 0u) << item.name;  // whole lines of 100 bytes
    EXPECT_TRUE(text.starts_with(copied)) << item.name;
    if (!item.ending) {
      EXPECT_EQ(copied, text) << item.name;
    }
    ::unlink("BIG.TXT");
  }
}

TEST_F(TextFilesFaultTest, EachFailureSaysWhatWasDoneToWhichPathAndWhy) {
  WriteFile("A.TXT", "a\r\n");
  WriteFile("RO.TXT", "kept\r\n");
  ::chmod("RO.TXT", 0444);
  testing::MakeDirectory("sub");
  ::mkfifo("fifo", 0644);
  struct Case {
    const char* name;
    std::function<void(TextFiles&)> action;
    std::string cause;
  };
  const std::string readOnly = "Read-only file (no write permission for its owner)";
  const Case cases[] = {
      {"a missing file to read",
       [](TextFiles& files) { files.OpenTextFile(1, "none.txt", FileMode::kInput); },
       "cannot open NONE.TXT: No such file or directory"},
      {"a missing directory on the way",
       [](TextFiles& files) { files.OpenTextFile(1, "gone\\b.txt", FileMode::kOutput); },
       "cannot create GONE/B.TXT: No such file or directory"},
      {"a file as a directory on the way",
       [](TextFiles& files) { files.OpenTextFile(1, "a.txt\\b.txt", FileMode::kOutput); },
       "cannot create A.TXT/B.TXT: Not a directory"},
      {"a directory to read",
       [](TextFiles& files) { files.OpenTextFile(1, "SUB", FileMode::kInput); },
       "cannot open sub: Is a directory"},
      {"a FIFO to read", [](TextFiles& files) { files.OpenTextFile(1, "FIFO", FileMode::kInput); },
       "cannot open fifo: Not a regular file"},
      {"a read-only file to create",
       [](TextFiles& files) { files.OpenTextFile(1, "RO.TXT", FileMode::kOutput); },
       "cannot create RO.TXT: " + std::string(kReadOnlyWords)},  // looked at before any open
      {"a read-only file to append to",
       [](TextFiles& files) { files.OpenTextFile(1, "RO.TXT", FileMode::kAppend); },
       "cannot append to RO.TXT: " + testing::ReadOnlyToWriteWords()},
      {"a read that fails",
       [](TextFiles& files) {
         files.OpenTextFile(1, "A.TXT", FileMode::kInput);
         files.ReadLine(1);
       },
       "cannot read A.TXT: Input/output error"},
      {"a write that comes up short",
       [](TextFiles& files) {
         files.OpenTextFile(2, "SHORT.TXT", FileMode::kOutput);
         files.WriteLine(2, "abc");
       },
       "cannot write to SHORT.TXT: Only 2 of 5 bytes written (disk full or file size limit)"},
      {"a copy whose write fails",
       [](TextFiles& files) {
         WriteFile("C.SDA", "1\r\n2\r\n");
         files.OpenTextFile(3, "C.SDA", FileMode::kInput);
         files.OpenTextFile(4, "FULL.TXT", FileMode::kOutput);
         files.CopyRemainingLines(3, 4);
       },
       "cannot write to FULL.TXT: No space left on device"},
      {"a close that fails",
       [](TextFiles& files) {
         files.OpenTextFile(2, "CLOSE.TXT", FileMode::kOutput);
         files.CloseFile(2);
       },
       "cannot close CLOSE.TXT: Input/output error"},
      {"a read-only file to delete", [](TextFiles& files) { files.DeleteFiles("RO.TXT"); },
       "cannot remove RO.TXT: " + readOnly},
      {"no file to delete", [](TextFiles& files) { files.DeleteFiles("*.XYZ"); },
       "cannot remove *.XYZ: File not found"},
      {"a port that is not there",
       [](TextFiles& files) { files.OpenTextFile(2, "LPT3:", FileMode::kOutput); },
       "cannot create /dev/lp2: No such file or directory"},
  };
  calls.Plan(Fault{.call = Call::kRead, .error = EIO, .pathPart = "A.TXT"});
  calls.Plan(Fault{.call = Call::kWrite, .pathPart = "SHORT.TXT", .shortTo = 2});
  calls.Plan(Fault{.call = Call::kWrite, .error = ENOSPC, .pathPart = "FULL.TXT"});
  calls.Plan(Fault{.call = Call::kClose, .error = EIO, .pathPart = "CLOSE.TXT"});
  calls.Plan(Fault{.call = Call::kOpen, .error = ENOENT, .pathPart = "/dev/lp2"});
  for (const Case& item : cases) {
    TextFiles caseFiles{names, console};
    EXPECT_EQ(testing::CauseRaisedBy([&] { item.action(caseFiles); }), item.cause) << item.name;
  }
}

}  // namespace
}  // namespace talmero
