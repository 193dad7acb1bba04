// A run that left work out never says it succeeded: interpreters that died behind a wrapper or
// unseen, listings that this run did not write, logs whose end could not be looked at, file
// systems that were written to and not flushed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/program.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/run_detached.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Converted;
using testing::DetachedResult;
using testing::Exists;
using testing::LastLine;
using testing::MakeBoard;
using testing::ReadFile;
using testing::SdaName;
using testing::TempDir;
using testing::WriteFile;

// Both the maker of a board and its check use these numbers: MakeBoard writes the input with them,
// and AllConverted looks for M0000000 to M0000002 with four lines each. A test that made its board
// with other numbers could not use AllConverted.
constexpr int kFiles = 3;
constexpr int kLines = 4;

// A COMSPEC wrapper script: the listing command runs `onDir`, the clean-up `onDel`, every
// other command the bundled interpreter, as an operator's own wrapper would.
std::string Wrapper(const TempDir& root, const std::string& onDir,
                    const std::string& onDel = "exec \"$interpreter\" \"$@\"") {
  const std::string path = root / "wrapper.sh";
  WriteFile(path, "#!/bin/sh\ninterpreter=" TALMERO_COMMAND "\ncase \"$2\" in\n  dir*) " + onDir +
                      " ;;\n  del*) " + onDel +
                      " ;;\n  *) exec \"$interpreter\" \"$@\" ;;\nesac\n");
  ::chmod(path.c_str(), 0755);
  return "COMSPEC=" + path;
}

DetachedResult RunBoard(const TempDir& root, testing::DetachedOptions options = {}) {
  // TALMERO.CFG is a relative name, so the run has to start in the board; a working directory set
  // by the caller is replaced.
  options.workingDirectory = root.path();
  return testing::RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
}

int TxtFiles(const TempDir& root) {
  // Counts every entry in out, whatever its name, so zero also rules out half-made or temporary
  // files left there.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root / "out")) {
    ++count;
  }
  return count;
}

bool AllConverted(const TempDir& root) {
  for (int i = 0; i < kFiles; ++i) {
    // The contents are compared as well as the names, so a truncated or empty output counts as not
    // converted. Extra files in out go unnoticed.
    const std::string txt = root / ("out/" + SdaName(i) + ".TXT");
    if (!Exists(txt) || ReadFile(txt) != Converted(SdaName(i), kLines)) return false;
  }
  return true;
}

TEST(WrapperTest, AnInterpreterThatTheWrapperSawDieFailsTheRun) {
  struct Case {
    const char* what;
    std::string onDir;
    std::string cause;  // the report's last line holds it
  };
  // In each case the wrapper itself ends normally, so its status is all the program can go by. A
  // shell reports a child killed by signal 9 as 128 + 9 = 137, and a failed exec as 127. In the
  // last case the interpreter finishes its work first: even then a status of 2 fails the run.
  const std::vector<Case> cases = {
      {"killed mid-listing", "\"$interpreter\" \"$@\" & child=$!; kill -9 $child; wait $child",
       "the command interpreter ended with exit status 137"},
      {"a program it could not run", "exec /no/such/interpreter",
       "the command interpreter ended with exit status 127"},
      {"some other status", "\"$interpreter\" \"$@\"; exit 2",
       "the command interpreter ended with exit status 2"},
  };
  for (const Case& item : cases) {
    TempDir root;
    MakeBoard(root.path(), kFiles, kLines);
    const DetachedResult result = RunBoard(root, {.environment = {Wrapper(root, item.onDir)}});
    EXPECT_EQ(result.exitStatus, 1) << item.what;
    EXPECT_NE(LastLine(result.err).find(item.cause), std::string::npos) << item.what << "\n"
                                                                        << result.err;
    EXPECT_EQ(TxtFiles(root), 0) << item.what;
  }
  // The same wrapper, its interpreter left alone: the run is whole.
  TempDir root;
  MakeBoard(root.path(), kFiles, kLines);
  const DetachedResult result =
      RunBoard(root, {.environment = {Wrapper(root, "exec \"$interpreter\" \"$@\"")}});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(AllConverted(root));
}

// A listing that its interpreter did not finish, as a kill leaves it, fails the run, whatever
// the wrapper around it says; one that ends as a listing ends is read.
TEST(WrapperTest, AListingCutShortFailsTheRunWhateverTheWrapperSays) {
  struct Case {
    const char* what;
    std::string onDir;
    bool whole;
  };
  const std::string run = "\"$interpreter\" \"$@\"";
  const std::vector<Case> cases = {
      {"its closing line gone, exit 0", run + "; truncate -s -39 SDAFILE.DOC; exit 0", false},
      {"cut in an entry, exit 0", run + "; truncate -s -60 SDAFILE.DOC; exit 0", false},
      {"cut in the heading, exit 1", run + " || exit 1; truncate -s 50 SDAFILE.DOC; exit 1", false},
      {"nothing written, exit 0", run + "; : >SDAFILE.DOC; exit 0", false},
      {"whole, exit 1", run + "; exit 1", true},
  };
  for (const Case& item : cases) {
    TempDir root;
    MakeBoard(root.path(), kFiles, kLines);
    const DetachedResult result = RunBoard(root, {.environment = {Wrapper(root, item.onDir)}});
    if (item.whole) {
      EXPECT_EQ(result.exitStatus, 0) << item.what << "\n" << result.err;
      EXPECT_TRUE(AllConverted(root)) << item.what;
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1) << item.what;
    EXPECT_NE(result.err.find("What the heck WAS that error, Bud?"), std::string::npos)
        << item.what << "\n"
        << result.err;
    EXPECT_EQ(LastLine(result.err),
              "talmero: cannot run dir IN\\*.sda > sdafile.doc: its listing SDAFILE.DOC ends "
              "before its closing line")
        << item.what;
    EXPECT_EQ(TxtFiles(root), 0) << item.what;
  }
}

// Where nothing matched, the heading and "File not found", in the listing or on the screen,
// make a whole listing; the heading alone does not. (A message in the listing is read as an
// entry, whose file is then not found.)
TEST(WrapperTest, AListingOfNothingIsWholeWithItsFileNotFound) {
  struct Case {
    const char* what;
    std::string onDir;
    const char* screen;  // the report shows it
  };
  const std::string run = "\"$interpreter\" \"$@\"";
  const std::vector<Case> cases = {
      {"said on the screen", run, "No .SDA files to process!"},
      {"said in the listing", run + " 2>/dev/null; printf 'File not found\\r\\n' >>SDAFILE.DOC",
       "Can't find a file!!!"},
      {"not said", run + " 2>/dev/null; exit 0", "What the heck WAS that error, Bud?"},
  };
  for (const Case& item : cases) {
    TempDir root;
    MakeBoard(root.path(), 0, kLines);
    const DetachedResult result = RunBoard(root, {.environment = {Wrapper(root, item.onDir)}});
    EXPECT_EQ(result.exitStatus, std::string_view(item.screen).starts_with("No") ? 0 : 1)
        << item.what;
    if (result.exitStatus == 0) continue;  // nothing on standard error
    EXPECT_NE(result.err.find(item.screen), std::string::npos) << item.what << "\n" << result.err;
  }
}

// The clean-up command is not examined: however it ends once started, the screen and the cause
// of the failure that the error trap caught stay; only an interpreter that cannot be started
// takes the fallback end.
TEST(WrapperTest, TheCleanUpCommandKeepsTheFailuresScreenAndCause) {
  struct Case {
    const char* what;
    std::string onDel;
  };
  const std::vector<Case> cases = {
      {"exit 3", "\"$interpreter\" \"$@\"; exit 3"},
      {"killed", "kill -9 $$"},
      {"its interpreter killed", "\"$interpreter\" \"$@\" & kill -9 $!; wait $!"},
      {"a program it could not run", "exec /no/such/interpreter"},
  };
  for (const Case& item : cases) {
    TempDir root;
    MakeBoard(root.path(), kFiles, kLines);
    WriteFile(root / ("in/" + SdaName(1) + ".SDA"), "one line only\r\n");
    const DetachedResult result = RunBoard(
        root, {.environment = {Wrapper(root, "exec \"$interpreter\" \"$@\"", item.onDel)}});
    EXPECT_EQ(result.exitStatus, 1) << item.what;
    // The general screen, the clean-up's own words over its row 5 as ever.
    EXPECT_NE(result.err.find("What the heck WAS that error, Bud?"), std::string::npos)
        << item.what << result.err;
    EXPECT_EQ(result.err.find("at pgm-ctr"), std::string::npos) << item.what << result.err;
    EXPECT_EQ(LastLine(result.err),
              "talmero: cannot read in/" + SdaName(1) + ".SDA: Fewer than two lines")
        << item.what;
  }
  // The wrapper gone after the listing: neither the rename nor the clean-up can be started.
  TempDir root;
  MakeBoard(root.path(), kFiles, kLines);
  const DetachedResult gone =
      RunBoard(root, {.environment = {Wrapper(root, "\"$interpreter\" \"$@\"; rm -f \"$0\"")}});
  EXPECT_EQ(gone.exitStatus, 1);
  EXPECT_NE(gone.err.find("Error 53  at pgm-ctr: 7"), std::string::npos) << gone.err;
}

TEST(WrapperTest, ACallerThatIgnoredChildSignalsStillHasTheInterpretersEndSeen) {
  // An ignored SIGCHLD stays ignored across exec, and the kernel then discards the status of
  // children that end, so waiting for one yields no status. Here the shell kills itself, which is
  // why the cause names the signal and not status 137.
  TempDir root;
  MakeBoard(root.path(), kFiles, kLines);
  const DetachedResult killed =
      RunBoard(root, {.environment = {Wrapper(root, "kill -9 $$")}, .childSignalIgnored = true});
  EXPECT_EQ(killed.exitStatus, 1);
  EXPECT_NE(LastLine(killed.err).find("killed by signal 9"), std::string::npos) << killed.err;
  EXPECT_EQ(TxtFiles(root), 0);

  // The other half: under the same inherited setting, an interpreter that ends well must not be
  // taken for a failed one.
  TempDir whole;
  MakeBoard(whole.path(), kFiles, kLines);
  const DetachedResult result = RunBoard(whole, {.childSignalIgnored = true});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(AllConverted(whole));
}

// What an earlier run that failed left: a listing that names only the first file.
void LeaveStaleListing(const TempDir& root, mode_t mode = 0644) {
  // If a run trusted this listing, it would convert one file of three and could still look
  // successful. The mode is set after the writing, so that 0444 does not get in its way.
  WriteFile(root / "SDAFILE.DOC", SdaName(0) + ".SDA 01-01-26 1:00a\r\n");
  ::chmod((root / "SDAFILE.DOC").c_str(), mode);
}

TEST(StaleListingTest, AListingThatTheCommandDidNotWriteIsNeverRead) {
  TempDir root;
  MakeBoard(root.path(), kFiles, kLines);
  LeaveStaleListing(root);
  // The listing command fails before it makes its target.
  const DetachedResult result = RunBoard(root, {.environment = {Wrapper(root, "exit 1")}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(LastLine(result.err).find("no work list: dir"), std::string::npos) << result.err;
  // A run that read the stale listing would have left M0000000.TXT here, making the count 1.
  EXPECT_EQ(TxtFiles(root), 0);
}

TEST(StaleListingTest, ARunByAnotherUserOnAGroupWritableBoardListsAnew) {
  const std::optional<testing::User> user = testing::UnprivilegedUser();
  if (::geteuid() != 0 || !user) GTEST_SKIP() << "needs root, to leave another user's listing";
  TempDir root;
  MakeBoard(root.path(), kFiles, kLines);
  LeaveStaleListing(root);  // root's, which the other user may not write
  // Removing a file takes write permission on its directory, not on the file, so opening the board
  // root (the empty string) lets the other user replace root's listing.
  for (const char* directory : {"", "/in", "/out"}) {
    ::chmod((root.path() + directory).c_str(), 0777);
  }
  const DetachedResult result = RunBoard(root, {.user = user});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(AllConverted(root));
  EXPECT_FALSE(testing::ExistsInAnyCase(root / "SDAFILE.DOC"));
}

TEST(StaleListingTest, AReadOnlyStaleListingFailsTheRunWithItsCause) {
  TempDir root;
  MakeBoard(root.path(), kFiles, kLines);
  // The directory is still writable, so removal by itself would be permitted; the file's own
  // read-only mode is what has to stop the run.
  LeaveStaleListing(root, 0444);
  const DetachedResult result = RunBoard(root);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(LastLine(result.err).starts_with("talmero: cannot remove SDAFILE.DOC: "))
      << result.err;
  EXPECT_EQ(TxtFiles(root), 0);
}

// Whatever keeps the stale listing, the run fails with the cause, and reads nothing: its
// removal swallows no error but "not there".
TEST(StaleListingTest, AStaleListingThatCannotBeRemovedFailsTheRun) {
  ::setenv("COMSPEC", TALMERO_COMMAND, 1);
  for (const int error : {EIO, EBUSY, EROFS}) {
    TempDir board;
    testing::CurrentDirectory inBoard(board.path());
    MakeBoard(board.path(), kFiles, kLines);
    LeaveStaleListing(board);
    testing::FaultySystemCalls faulty;
    faulty.Plan({.call = testing::Call::kUnlink, .error = error, .pathPart = "SDAFILE.DOC"});
    Screen quiet;
    quiet.InitScreen(false);
    RunState run{quiet, LocalTimeNow, faulty};
    EXPECT_EQ(RunProgram(run, "TALMERO.CFG").exitStatus, kExitFailure) << error;
    EXPECT_EQ(run.causeLine, "cannot remove SDAFILE.DOC: " + std::string(std::strerror(error)));
    EXPECT_EQ(TxtFiles(board), 0) << error;
  }
  ::unsetenv("COMSPEC");
}

// Whole runs in this process, for what only the system calls show.
class EndOfRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("COMSPEC", TALMERO_COMMAND, 1);
    screen.InitScreen(false);
    MakeBoard(dir.path(), kFiles, kLines);
  }
  void TearDown() override { ::unsetenv("COMSPEC"); }
  int Run() { return RunProgram(state, "TALMERO.CFG").exitStatus; }

  // The order of these members matters: `here` needs the path of `dir`, and `state` is built from
  // `screen` and `calls`. Destruction runs in reverse, so the directory goes last.
  TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;
  Screen screen;
  RunState state{screen, LocalTimeNow, calls};
};

TEST_F(EndOfRunTest, ALogOnAnotherFileSystemIsFlushedToo) {
  // Differing device numbers prove that the two paths lie on separate file systems; on a shared
  // one, a single flush would cover both and the count below would be wrong.
  struct stat board, shared;
  if (::stat("/dev/shm", &shared) != 0 || ::stat(dir.path().c_str(), &board) != 0 ||
      shared.st_dev == board.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
  // real path.
  char pattern[] = "/dev/shm/talmero-log-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string elsewhere = std::string(pattern) + "/act.log";
  WriteFile(elsewhere, "");
  std::filesystem::create_symlink(elsewhere, dir / "act.log");
  EXPECT_EQ(Run(), kExitSuccess);
  std::filesystem::remove_all(pattern);
  // One for the board's file system (the .TXT files, their names), one for the log's.
  EXPECT_EQ(calls.Count(testing::Call::kSyncFileSystem), 2);
  // With a total of 2, one flush through the log leaves exactly one for the board.
  EXPECT_EQ(calls.Count(testing::Call::kSyncFileSystem, "act.log"), 1);
}

TEST(LogEndTest, TheLogsCtrlZCheckEitherWorksOrFailsTheRun) {
  ::setenv("COMSPEC", TALMERO_COMMAND, 1);
  struct Case {
    const char* what;
    // Call, which occurrence of it, error and file: {kOpen, 2, EIO, "act.log"} lets the opening
    // for appending succeed and fails the one that looks at the end.
    testing::Fault fault;
    int exitStatus;
    bool ctrlZDropped;  // the new lines took the Ctrl-Z's place
  };
  // The log's opens: for appending, then for reading its end.
  const std::vector<Case> cases = {
      {"the look interrupted", {testing::Call::kOpen, 2, EINTR, "act.log"}, kExitSuccess, true},
      {"a write-only log", {testing::Call::kOpen, 2, EACCES, "act.log"}, kExitSuccess, false},
      {"its open failed", {testing::Call::kOpen, 2, EIO, "act.log"}, kExitFailure, false},
      {"its read failed", {testing::Call::kRead, 1, EIO, "act.log"}, kExitFailure, false},
      {"its read interrupted", {testing::Call::kRead, 1, EINTR, "act.log"}, kExitSuccess, true},
  };
  for (const Case& item : cases) {
    TempDir board;
    testing::CurrentDirectory inBoard(board.path());
    MakeBoard(board.path(), kFiles, kLines);
    WriteFile(board / "act.log", "old line\r\n\x1a");
    testing::FaultySystemCalls faulty;
    faulty.Plan(item.fault);
    Screen quiet;
    quiet.InitScreen(false);
    RunState run{quiet, LocalTimeNow, faulty};
    EXPECT_EQ(RunProgram(run, "TALMERO.CFG").exitStatus, item.exitStatus) << item.what;
    const std::string log = ReadFile(board / "act.log");
    if (item.exitStatus == kExitFailure) {
      // Byte for byte the old log: the look at its end comes before anything is appended, so a
      // failed look leaves it untouched.
      EXPECT_EQ(log, "old line\r\n\x1a") << item.what;
    } else if (item.ctrlZDropped) {
      EXPECT_EQ(log.find('\x1a'), std::string::npos) << item.what;
    } else {
      // A log that may not be read is still appended to, with the old Ctrl-Z left in the middle.
      EXPECT_TRUE(log.starts_with("old line\r\n\x1a")) << item.what;
    }
    EXPECT_TRUE(log.ends_with("\r\n") || log.ends_with("\x1a")) << item.what;
  }
  ::unsetenv("COMSPEC");
}

}  // namespace
}  // namespace talmero
