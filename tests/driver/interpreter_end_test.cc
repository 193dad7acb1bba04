// The command interpreter's end: one that dies is a failure, never a listing; one that an
// ending signal finds running never outlives the run; a run that waits for its turn says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "driver/program.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/pty_harness.h"
#include "support/run_detached.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::DetachedResult;
using testing::DetachedRun;
using testing::MakeBoard;
using testing::PtyMoment;
using testing::PtyOptions;
using testing::TempDir;
using testing::WriteFile;

constexpr auto kHang = std::chrono::seconds(30);

// Waits until `done` holds; fails the test after a time that only a hang takes.
bool Eventually(const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > kHang) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A stand-in interpreter: a shell script that COMSPEC names. It gets "/C" and the command
// line; `onDir` runs for the listing command, every other command does nothing.
std::string StandInInterpreter(const TempDir& root, const std::string& onDir) {
  const std::string path = root / "standin.sh";
  WriteFile(path, "#!/bin/sh\ncase \"$2\" in\n  dir*) " + onDir + " ;;\nesac\nexit 0\n");
  ::chmod(path.c_str(), 0755);
  return "COMSPEC=" + path;
}

// A process that has ended: gone, or a zombie nobody has reaped yet.
bool HasEnded(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  if (!(status >> pidField >> name >> state)) return true;
  return state == "Z" || state == "X";
}

// Whether the process sleeps in a kernel function of that name.
bool WaitsIn(pid_t pid, const std::string& function) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string name;
  wchan >> name;
  return name.find(function) != std::string::npos;
}

// The pid that a stand-in wrote, once it has written it whole; -1 before.
pid_t ReadPid(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line) || file.eof() || line.empty()) return -1;  // not yet whole
  return static_cast<pid_t>(std::stol(line));
}

bool NoTxtFiles(const std::string& out) {
  return std::filesystem::is_empty(std::filesystem::path(out));
}

TEST(InterpreterEndTest, AnInterpreterKilledWhileItListsIsAFailureNotAListing) {
  struct Case {
    const char* what;
    std::string onDir;
  };
  const std::vector<Case> cases = {
      {"killed after half a listing",
       "printf 'M0000000 SDA       10  1-01-26  1:00a\\r\\n' > sdafile.doc; kill -9 $$"},
      {"killed before it wrote anything", "kill -9 $$"},
  };
  for (const Case& item : cases) {
    TempDir root;
    MakeBoard(root.path(), 3, 4);
    const DetachedResult result = testing::RunDetached(
        {TALMERO_PROGRAM, "TALMERO.CFG"},
        {.workingDirectory = root.path(), .environment = {StandInInterpreter(root, item.onDir)}});
    EXPECT_EQ(result.exitStatus, 1) << item.what;
    EXPECT_NE(result.err.find("What the heck WAS that error, Bud?"), std::string::npos)
        << item.what << "\n"
        << result.err;
    EXPECT_TRUE(NoTxtFiles(root / "out")) << item.what;
    EXPECT_FALSE(testing::ExistsInAnyCase(root / "act.log")) << item.what;
  }
}

TEST(InterpreterEndTest, CtrlCReachingBothEndsTheRunByTheSignal) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  DetachedRun run({TALMERO_PROGRAM, "TALMERO.CFG"},
                  {.workingDirectory = root.path(),
                   .environment = {StandInInterpreter(root, "echo $$ > pid; exec sleep 1000")}});
  ASSERT_TRUE(Eventually([&] { return ReadPid(root / "pid") > 0; }));
  // The terminal's Ctrl-C goes to the whole process group: the program and its interpreter.
  ::kill(-run.pid(), SIGINT);
  const DetachedResult result = run.Finish();
  EXPECT_EQ(result.exitStatus, 128 + SIGINT);
  EXPECT_EQ(result.err, "");  // no error screen, no report
  EXPECT_TRUE(HasEnded(ReadPid(root / "pid")));
}

TEST(InterpreterEndTest, AnEndingSignalToTheProgramAloneTakesTheInterpreterAlong) {
  struct Case {
    const char* what;
    std::string onDir;
  };
  // One that ends when told, one that says it was told, and one that does not listen and is
  // killed after its grace.
  const std::vector<Case> cases = {
      {"obeys", "echo $$ > pid; exec sleep 1000"},
      {"says it was told",
       "trap 'echo told > told; exit 0' TERM HUP; echo $$ > pid; while :; do sleep 0.05; done"},
      {"ignores the signal", "trap '' TERM HUP; echo $$ > pid; exec sleep 1000"},
  };
  for (const Case& item : cases) {
    for (int signal : {SIGTERM, SIGHUP}) {
      TempDir root;
      MakeBoard(root.path(), 3, 4);
      DetachedRun run(
          {TALMERO_PROGRAM, "TALMERO.CFG"},
          {.workingDirectory = root.path(), .environment = {StandInInterpreter(root, item.onDir)}});
      ASSERT_TRUE(Eventually([&] { return ReadPid(root / "pid") > 0; })) << item.what;
      const pid_t interpreter = ReadPid(root / "pid");
      ::kill(run.pid(), signal);
      EXPECT_EQ(run.Finish().exitStatus, 128 + signal) << item.what << " " << signal;
      // Reaped before the program died: nothing of it can write into the board any more.
      EXPECT_EQ(::kill(interpreter, 0), -1) << item.what << " " << signal;
      EXPECT_EQ(errno, ESRCH) << item.what << " " << signal;
      if (item.onDir.starts_with("trap 'echo told")) {
        EXPECT_TRUE(testing::Exists(root / "told")) << "the signal was passed on: " << signal;
      }
    }
  }
}

// The pipe on which the program reads its interpreter's output, opened once more by the
// test, so that the interpreter's writes cannot fail for want of a reader.
int OpenOutputPipe(pid_t program) {
  const std::string fds = "/proc/" + std::to_string(program) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("pipe:")) {
      return ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  return -1;
}

pid_t FirstChild(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

bool IsBundledInterpreter(pid_t pid) {
  std::error_code error;
  const auto exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename();
  return !error && exe == "talmero-command";
}

TEST(InterpreterEndTest, TheBundledInterpreterDiesWithAProgramKilledOutright) {
  TempDir root;
  MakeBoard(root.path(), 0, 0);
  // Names with no DOS form: the listing says so for each on its screen output, far more
  // than a pipe holds.
  for (int i = 0; i < 3000; ++i) {
    WriteFile(root / ("in/a-name-too-long-for-dos-" + std::to_string(i) + ".sda"), "x\r\n");
  }
  DetachedRun run({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
  pid_t interpreter = -1;
  ASSERT_TRUE(Eventually([&] {
    interpreter = FirstChild(run.pid());
    return interpreter > 0 && IsBundledInterpreter(interpreter);
  }));
  // The program stops reading; the interpreter fills the pipe, which the test holds open,
  // and waits there for good unless something kills it.
  ::kill(run.pid(), SIGSTOP);
  const int pipe = OpenOutputPipe(run.pid());
  ASSERT_GE(pipe, 0);
  const int capacity = ::fcntl(pipe, F_GETPIPE_SZ);
  ASSERT_TRUE(Eventually([&] {
    int queued = 0;
    return ::ioctl(pipe, FIONREAD, &queued) == 0 && queued > capacity - 4096 &&
           WaitsIn(interpreter, "pipe");
  }));
  ASSERT_FALSE(HasEnded(interpreter));
  ::kill(run.pid(), SIGKILL);
  EXPECT_EQ(run.Finish().exitStatus, 128 + SIGKILL);
  EXPECT_TRUE(Eventually([&] { return HasEnded(interpreter); }));
  ::close(pipe);
}

// The listing command leaves a process behind that holds the pipe open for good: the run goes
// on when the interpreter has ended, on a host with pidfds and on one without.
TEST(InterpreterEndTest, TheRunWaitsForTheInterpreterNotForItsPipe) {
  for (const bool pidfds : {true, false}) {
    TempDir root;
    MakeBoard(root.path(), 2, 3);
    // The bundled interpreter does the work; the listing leaves a sleeper behind.
    const std::string path = root / "standin.sh";
    WriteFile(path,
              "#!/bin/sh\ncase \"$2\" in\n  dir*) sleep 1000 & echo $! > pid ;;\nesac\nexec " +
                  std::string(TALMERO_COMMAND) + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
    const std::string interpreter = "COMSPEC=" + path;
    int exitStatus = -1;
    if (pidfds) {
      const DetachedResult result =
          testing::RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"},
                               {.workingDirectory = root.path(), .environment = {interpreter}});
      exitStatus = result.exitStatus;
    } else {
      testing::FaultySystemCalls calls;
      calls.Plan({.call = testing::Call::kWatchProcess, .error = ENOSYS, .everyTime = true});
      ::setenv("COMSPEC", interpreter.substr(interpreter.find('=') + 1).c_str(), 1);
      testing::CurrentDirectory here(root.path());
      Screen runScreen;
      runScreen.InitScreen(false);
      RunState state(runScreen, LocalTimeNow, calls);
      exitStatus = RunProgram(state, "TALMERO.CFG").exitStatus;
      ::unsetenv("COMSPEC");
      EXPECT_GE(calls.Count(testing::Call::kWatchProcess), 1);
    }
    const pid_t left = ReadPid(root / "pid");
    EXPECT_EQ(exitStatus, 0) << pidfds;
    EXPECT_GT(left, 0) << pidfds;
    EXPECT_FALSE(HasEnded(left)) << pidfds;  // it holds the pipe still
    EXPECT_EQ(testing::ReadFile(root / "out/M0000001.TXT"), testing::Converted("M0000001", 3));
    if (left > 0) ::kill(left, SIGKILL);
  }
}

TEST(TurnTest, AnEndingSignalEndsTheWaitForTheTurn) {
  TempDir root;
  MakeBoard(root.path(), 3, 4);
  testing::HeldBoard other(root.path());
  DetachedRun run({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
  // The other run holds the board until the end of the test: only the signal ends the wait.
  ASSERT_TRUE(Eventually([&] { return testing::WaitsForItsTurn(run.pid()); }));
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Finish().exitStatus, 128 + SIGTERM);
}

TEST(TurnTest, TheScreenSaysWhileTheRunWaitsForItsTurn) {
  const std::string kNote = "Waiting for the run already working on this board...";
  for (const char* term : {"xterm", "dumb"}) {
    TempDir root;
    MakeBoard(root.path(), 2, 3);
    testing::HeldBoard other(root.path());
    PtyOptions options;
    options.workingDirectory = root.path();
    options.environment = {std::string("TERM=") + term};
    std::vector<std::string> whileWaiting;
    options.whenShown = {{kNote, [&](const PtyMoment& moment) {
                            whileWaiting = moment.rows;
                            other.Release();  // the other run ends
                          }}};
    options.snapshotWhenShown = "Processing all .SDA files in";
    const testing::PtyScreen shown =
        testing::RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
    EXPECT_EQ(shown.exitStatus, 0) << term;
    ASSERT_FALSE(whileWaiting.empty()) << term;
    ASSERT_TRUE(shown.snapshotTaken) << term;
    auto trimmed = [](std::string row) { return row.erase(row.find_last_not_of(' ') + 1); };
    if (std::string(term) == "xterm") {
      // Row 4, below "Working. Please wait..."; blanked when the turn comes, so the run's
      // screen is as ever: "Processing all .SDA files in" on row 4.
      EXPECT_EQ(trimmed(whileWaiting[3]), kNote);
      EXPECT_EQ(trimmed(shown.snapshot[2]), "Working. Please wait...");
      EXPECT_EQ(trimmed(shown.snapshot[3]), "Processing all .SDA files in IN\\");
    } else {
      // A teletype keeps it as a line of its own.
      EXPECT_NE(shown.sent.find("Working. Please wait...\r\n" + kNote +
                                "\r\nProcessing all .SDA files in IN\\"),
                std::string::npos)
          << shown.sent;
    }
  }
}

}  // namespace
}  // namespace talmero
