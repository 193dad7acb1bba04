// Every call of a whole run fails in turn, each in every way that fits it; no fault may end
// in success away from the fault-free run's end, nor cut a line, nor change an .SDA file, nor
// fail without a cause, nor keep a fault-free run after it from its end.
//
// One case alone: TALMERO_SWEEP_CASE=<call number>:<fault> (as a failure names it, e.g.
// "57:EIO"), with the test that found it as the filter, runs that case only and prints every
// call its run made, its end and its report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "driver/fault_sweep_faults.h"
#include "driver/program.h"
#include "support/sweep_board.h"
#include "support/sweep_system_calls.h"
#include "support/temp_dir.h"
#include "system/signals.h"

namespace talmero {
namespace {

using testing::Call;
using testing::MadeCall;
using testing::Snapshot;
using testing::SweepFault;
using testing::SweepSystemCalls;

// One local time for every run, so that two runs' logs are the same byte for byte.
std::tm FixedTime() {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 20;
  time.tm_hour = 18;
  time.tm_min = 30;
  return time;
}

// Thousands of runs make and remove their boards: in memory, where the host has a place for
// that.
std::string BoardBase() { return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : ""; }

// What became of one run.
struct Ended {
  RunOutcome outcome;
  Snapshot board;
  std::string standardError;
  std::vector<MadeCall> made;
  std::vector<std::string> leftOpen;   // descriptors the run opened and did not close
  std::vector<std::string> unflushed;  // a file on each file system written to and not flushed
  bool struck = false;
};

std::string Describe(const MadeCall& call) {
  return std::string(testing::NameOf(call.call)) + " " + call.path +
         (call.byInterpreter ? " (interpreter)" : " (program)");
}

// The first few of a list, and how many there are.
std::string Some(const std::vector<std::string>& items) {
  std::string some;
  for (size_t i = 0; i < items.size() && i < 3; ++i) some += (i > 0 ? ", " : "") + items[i];
  if (items.size() > 3) some += ", ... (" + std::to_string(items.size()) + ")";
  return some;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  // The bundled interpreter, with its channel: the one beside the program.
  void SetUp() override { ::unsetenv("COMSPEC"); }

  // A whole run on the board as it is, with the faults, by their numbers.
  Ended Run(std::vector<SweepFault> faults) {
    SweepSystemCalls calls(TALMERO_PROGRAM, std::move(faults));
    Ended ended;
    {
      Screen screen;
      screen.InitScreen(false);
      ended.outcome = RunWholeProgram(screen, FixedTime, calls, "TALMERO.CFG");
    }
    ended.board = TakeBoard();
    ended.standardError = calls.standardError();
    ended.made = calls.made();
    ended.leftOpen = calls.OpenDescriptors();
    ended.unflushed = calls.Unflushed();
    ended.struck = calls.struck();
    return ended;
  }

  void FreshBoard() {
    testing::EmptyDirectory(board.path());
    if (boardKind != testing::SweepBoard::kFull) testing::EmptyDirectory(elsewhere.path());
    testing::MakeSweepBoard(board.path(), boardKind, elsewhere.path());
  }
  // The board's files; a log elsewhere by its content, under the name that leads to it.
  Snapshot TakeBoard() const {
    Snapshot snapshot = testing::TakeSnapshot(board.path());
    if (boardKind == testing::SweepBoard::kLogElsewhere) {
      snapshot["ACT.LOG"] = testing::ReadFile(elsewhere.path() + "/ACT.LOG");
    }
    if (boardKind == testing::SweepBoard::kOutputElsewhere) {
      for (auto& [path, bytes] : testing::TakeSnapshot(elsewhere.path() + "/out")) {
        snapshot["out/" + path] = std::move(bytes);
      }
    }
    return snapshot;
  }

  // What is wrong with the end of a run with `fault` at `call`; empty when nothing.
  std::vector<std::string> Check(const Ended& ended, const NamedFault& fault, const MadeCall& call);
  // What is wrong with a fault-free run after `before`.
  std::vector<std::string> CheckRerun(const Ended& before);
  // Runs one case and its rerun; what is wrong, in one line that names the case; empty when
  // nothing is.
  std::string RunCase(long number, const NamedFault& fault, bool showCalls);
  // Makes the references, then runs every case from `firstSwept` on, or the one that
  // TALMERO_SWEEP_CASE names.
  void Sweep();

  testing::SweepBoard boardKind = testing::SweepBoard::kFull;
  std::vector<SweepFault> base;  // what every case of the sweep fails first
  testing::TempDir board{BoardBase()};
  testing::TempDir elsewhere;  // under $TMPDIR: often another file system than the board's
  testing::CurrentDirectory here{board.path()};
  Snapshot original;
  Ended fresh;      // the fault-free run
  Ended reference;  // the run with the base faults alone, whose calls are swept
  long firstSwept = 1;
};

std::vector<std::string> FaultSweepTest::Check(const Ended& ended, const NamedFault& fault,
                                               const MadeCall& call) {
  std::vector<std::string> wrong;
  const RunOutcome& outcome = ended.outcome;
  // A log that cannot be read is appended to without looking for its Ctrl-Z, by design: its
  // new lines follow that Ctrl-Z.
  const bool logUnread = fault.error == EACCES && call.path == "ACT.LOG for reading";
  if (outcome.endingSignal == 0 && outcome.exitStatus == kExitSuccess) {
    Snapshot board = ended.board;
    if (logUnread) board["ACT.LOG"] = fresh.board.at("ACT.LOG");
    const std::vector<std::string> differences = testing::Differences(board, fresh.board);
    if (!base.empty()) {
      wrong.push_back("exit 0 though call " + std::to_string(base.front().number) + " failed");
    } else if (!differences.empty()) {
      wrong.push_back("exit 0 away from the reference: " + Some(differences));
    }
  }
  for (const auto& [path, bytes] : ended.board) {
    const bool log = path == "ACT.LOG" && !logUnread;
    if (path.starts_with("in/")) {
      auto it = original.find(path);
      if (it == original.end() || it->second != bytes) wrong.push_back(path + " changed");
    } else if (original.contains(path) && original.at(path) == bytes) {
      continue;  // as it was before the run
    } else if (log || path.ends_with(".TXT")) {
      if (const std::string lines = testing::LinesFault(bytes, log); !lines.empty()) {
        wrong.push_back(path + ": " + lines);
      }
      // What a run that stopped short wrote is the start of what the whole run writes.
      auto whole = fresh.board.find(path);
      const bool start = whole != fresh.board.end() && whole->second.starts_with(bytes);
      if (!start) {
        wrong.push_back(path + ": not the start of what the fault-free run wrote");
      }
    }
  }
  for (const auto& [path, bytes] : original) {
    if (path.starts_with("in/") && !ended.board.contains(path)) wrong.push_back(path + " gone");
  }
  if (fault.kind == SweepFault::Kind::kSignal && !call.byInterpreter) {
    if (outcome.endingSignal != SIGTERM) {
      wrong.push_back("the ending signal was lost: exit " + std::to_string(outcome.exitStatus));
    }
  } else if (outcome.endingSignal != 0) {
    wrong.push_back("died of signal " + std::to_string(outcome.endingSignal) + " unasked");
  } else if (outcome.exitStatus != kExitSuccess) {
    const std::string& report = ended.standardError;
    const size_t start = report.rfind('\n', report.size() < 2 ? 0 : report.size() - 2);
    const std::string last = report.substr(start == std::string::npos ? 0 : start + 1);
    const bool reportWriteFailed = call.call == Call::kWrite && call.path == "(standard error)";
    if (!reportWriteFailed && (!last.starts_with("talmero: ") || last.size() <= 10)) {
      wrong.push_back("a failure without its cause; the report ends \"" + last + "\"");
    }
  }
  // The run cannot know that these did their work: they never end in success.
  const bool failed = (fault.kind == SweepFault::Kind::kError && fault.error != EINTR) ||
                      fault.kind == SweepFault::Kind::kEveryWait;
  const bool mustFail = failed && (call.call == Call::kWaitProcess || call.call == Call::kPoll ||
                                   call.call == Call::kSyncFileSystem);
  if (mustFail && outcome.endingSignal == 0 && outcome.exitStatus == kExitSuccess) {
    wrong.push_back("exit 0 after a failed " + std::string(testing::NameOf(call.call)));
  }
  for (const std::string& open : ended.leftOpen) wrong.push_back("left open: " + open);
  if (outcome.endingSignal == 0 && outcome.exitStatus == kExitSuccess) {
    for (const std::string& path : ended.unflushed) wrong.push_back("exit 0, not flushed: " + path);
  }
  return wrong;
}

std::vector<std::string> FaultSweepTest::CheckRerun(const Ended& before) {
  const Ended rerun = Run({});
  std::vector<std::string> wrong;
  if (rerun.outcome.endingSignal != 0 || rerun.outcome.exitStatus != kExitSuccess) {
    wrong.push_back("the rerun failed: " + rerun.standardError);
  }
  // The rerun's log: what the faulty run left, its Ctrl-Z replaced by the reference's lines.
  Snapshot wanted = fresh.board;
  const std::string originalLog = original.contains("ACT.LOG") ? original.at("ACT.LOG") : "";
  const std::string added =
      fresh.board.at("ACT.LOG").substr(testing::WithoutTrailingCtrlZ(originalLog).size());
  auto log = before.board.find("ACT.LOG");
  wanted["ACT.LOG"] = std::string(testing::WithoutTrailingCtrlZ(
                          log == before.board.end() ? originalLog : log->second)) +
                      added;
  const std::vector<std::string> differences = testing::Differences(rerun.board, wanted);
  if (!differences.empty())
    wrong.push_back("the rerun away from the reference: " + Some(differences));
  return wrong;
}

std::string FaultSweepTest::RunCase(long number, const NamedFault& fault, bool showCalls) {
  const MadeCall& call = reference.made[static_cast<size_t>(number - 1)];
  const std::string name =
      "call " + std::to_string(number) + ":" + fault.name + " (" + Describe(call) + "): ";
  FreshBoard();
  std::vector<SweepFault> faults = base;
  faults.push_back(SweepFault{.number = number, .kind = fault.kind, .error = fault.error});
  const Ended ended = Run(std::move(faults));
  if (showCalls) {
    for (size_t i = 0; i < ended.made.size(); ++i) {
      std::cout << i + 1 << " " << Describe(ended.made[i]) << "\n";
    }
    std::cout << "exit " << ended.outcome.exitStatus << ", signal " << ended.outcome.endingSignal
              << "\n"
              << ended.standardError;
  }
  std::vector<std::string> wrong;
  if (!ended.struck || Describe(ended.made[static_cast<size_t>(number - 1)]) != Describe(call)) {
    wrong.push_back("the run did not make the reference's calls");
  }
  for (const std::string& found : Check(ended, fault, call)) wrong.push_back(found);
  for (const std::string& found : CheckRerun(ended)) wrong.push_back(found);
  if (wrong.empty()) return "";
  std::string line = name;
  for (size_t i = 0; i < wrong.size(); ++i) line += (i > 0 ? "; " : "") + wrong[i];
  return line;
}

void FaultSweepTest::Sweep() {
  FreshBoard();
  original = TakeBoard();
  fresh = Run({});
  ASSERT_EQ(fresh.outcome.exitStatus, kExitSuccess) << fresh.standardError;
  ASSERT_EQ(fresh.outcome.endingSignal, 0);
  ASSERT_TRUE(fresh.leftOpen.empty());
  ASSERT_TRUE(fresh.unflushed.empty()) << fresh.unflushed.front() << " not flushed";
  for (const auto& [path, bytes] : original) {
    if (path.starts_with("in/")) {
      ASSERT_EQ(fresh.board[path], bytes) << path << " changed";
    }
  }
  if (!base.empty()) FreshBoard();
  reference = base.empty() ? fresh : Run(base);
  ASSERT_TRUE(reference.struck);
  firstSwept = base.empty() ? 1 : base.back().number + 1;

  if (const char* only = std::getenv("TALMERO_SWEEP_CASE")) {
    const std::string wanted = only;
    const size_t colon = wanted.find(':');
    ASSERT_NE(colon, std::string::npos) << "TALMERO_SWEEP_CASE=<call number>:<fault>";
    const long number = std::stol(wanted.substr(0, colon));
    ASSERT_GE(number, firstSwept);
    ASSERT_LE(number, static_cast<long>(reference.made.size()));
    std::string fitting;
    for (const NamedFault& fault : FaultsFor(reference.made[number - 1])) {
      fitting += std::string(" ") + fault.name;
      if (wanted.substr(colon + 1) != fault.name) continue;
      if (const std::string found = RunCase(number, fault, true); !found.empty()) {
        ADD_FAILURE() << found;
      }
      return;
    }
    FAIL() << "call " << number << " (" << Describe(reference.made[number - 1])
           << ") takes these faults:" << fitting;
  }

  long cases = 0;
  for (long number = firstSwept; number <= static_cast<long>(reference.made.size()); ++number) {
    for (const NamedFault& fault : FaultsFor(reference.made[static_cast<size_t>(number - 1)])) {
      ++cases;
      if (const std::string wrong = RunCase(number, fault, false); !wrong.empty()) {
        ADD_FAILURE() << wrong << "\n(alone: TALMERO_SWEEP_CASE=" << number << ":" << fault.name
                      << " driver_test --gtest_filter=FaultSweepTest."
                      << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ")";
      }
    }
  }
  std::cout << reference.made.size() - firstSwept + 1 << " calls, " << cases << " faulty runs\n";
}

TEST_F(FaultSweepTest, EveryCallOfARun) {
  Sweep();
  EXPECT_GT(fresh.board.count("out/NEWS19.TXT"), 0u);
  // What the listing could not show, the interpreter tells the run on its channel.
  EXPECT_NE(fresh.standardError.find("talmero: not converted, no DOS name: in/my news.sda\n"),
            std::string::npos)
      << fresh.standardError;
  EXPECT_NE(fresh.standardError.find("talmero: not converted, case twin of"), std::string::npos)
      << fresh.standardError;
}

// "No .SDA files to process!", a name that is never converted, and a log that the run makes.
TEST_F(FaultSweepTest, EveryCallOfARunWithNothingToConvert) {
  boardKind = testing::SweepBoard::kNothingToConvert;
  Sweep();
  EXPECT_EQ(fresh.board.count("out/NEWS01.TXT"), 0u);
}

// Outputs in the way that are links are replaced, never written through.
TEST_F(FaultSweepTest, EveryCallOfARunWithLinkedOutputs) {
  boardKind = testing::SweepBoard::kLinkedOutputs;
  Sweep();
  EXPECT_EQ(fresh.board.at("out/NEWS17.TXT"), "lines\r\ntwo\r\n");  // its own, in its own file
  EXPECT_FALSE(fresh.board.at("out/NEWS16.TXT").starts_with("(a symbolic link"));
  EXPECT_FALSE(fresh.board.at("out/NEWS14.TXT").starts_with("(a symbolic link"));
}

// Whether `elsewhere` lies on another file system than `board`.
bool OnAnotherFileSystem(const std::string& board, const std::string& elsewhere) {
  struct stat boardStatus;
  struct stat elsewhereStatus;
  return ::stat(board.c_str(), &boardStatus) == 0 &&
         ::stat(elsewhere.c_str(), &elsewhereStatus) == 0 &&
         boardStatus.st_dev != elsewhereStatus.st_dev;
}

// Every file system written to is flushed: the log's, on another file system behind a link.
TEST_F(FaultSweepTest, EveryCallOfARunWithTheLogOnAnotherFileSystem) {
  if (!OnAnotherFileSystem(board.path(), elsewhere.path())) {
    GTEST_SKIP() << "no other file system for the log: " << elsewhere.path();
  }
  boardKind = testing::SweepBoard::kLogElsewhere;
  Sweep();
}

// The outputs' file system is flushed, where every output replaced a name that was there (a
// link among them), as are the work files', one of them in place of a link.
TEST_F(FaultSweepTest, EveryCallOfARunWithTheOutputsOnAnotherFileSystem) {
  if (!OnAnotherFileSystem(board.path(), elsewhere.path())) {
    GTEST_SKIP() << "no other file system for the outputs: " << elsewhere.path();
  }
  boardKind = testing::SweepBoard::kOutputElsewhere;
  Sweep();
  EXPECT_EQ(fresh.board.at("out/NEWS17.TXT"), "lines\r\ntwo\r\n");
  EXPECT_FALSE(fresh.board.at("out/NEWS16.TXT").starts_with("(a symbolic link"));
  EXPECT_FALSE(fresh.board.contains("temp.lst"));
}

// The first .TXT file cannot be written: every call of the error trap in turn, from its screen
// to its clean-up command and the report, fails too.
TEST_F(FaultSweepTest, EveryCallOfTheErrorTrap) {
  FreshBoard();
  const Ended plain = Run({});
  long firstTxtWrite = 0;
  while (firstTxtWrite < static_cast<long>(plain.made.size()) &&
         !(plain.made[firstTxtWrite].call == Call::kWrite &&
           plain.made[firstTxtWrite].path.starts_with("out/"))) {
    ++firstTxtWrite;
  }
  ASSERT_LT(firstTxtWrite, static_cast<long>(plain.made.size()));
  base = {SweepFault{.number = firstTxtWrite + 1, .kind = SweepFault::Kind::kError, .error = EIO}};
  Sweep();
  EXPECT_EQ(reference.outcome.exitStatus, kExitFailure);
}

}  // namespace
}  // namespace talmero
