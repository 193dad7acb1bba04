// The one wait: it lets in the signals that it blocks while it checks, ends at once for an
// ending signal whenever it arrived, hands the others to the console and goes on, and leaves
// the signal mask as it found it.
#include "system/wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>

#include "system/run_ending.h"
#include "system/run_signals.h"

namespace talmero {
namespace {

// A console that keeps what it was handed.
class NotingConsole : public Console {
 public:
  void BeforeBlocking() override { ++shown; }
  void ActOnScreenSignals(ScreenSignals signals) override {
    resized = resized || signals.resize;
    ++acted;
  }
  void WriteTeletype(std::string_view) override {}
  void ReleaseScreen() override {}
  void ReclaimScreen() override {}
  int shown = 0;
  int acted = 0;
  bool resized = false;
};

// The system calls of the host, with a signal sent to this process as ppoll is called: after
// the wait's check, before it waits.
class SignalAtPoll : public SystemCalls {
 public:
  explicit SignalAtPoll(int signal) : signal_(signal) {}
  int Poll(pollfd* descriptors, nfds_t count, const timespec* timeout,
           const sigset_t* mask) override {
    ++polls;
    if (signal_ != 0) ::kill(::getpid(), signal_);
    signal_ = 0;
    return RealSystemCalls().Poll(descriptors, count, timeout, mask);
  }
  // Not used by the wait.
  int Open(const std::string&, int, mode_t) override { return -1; }
  ssize_t Read(int, void*, size_t) override { return -1; }
  ssize_t Write(int, const void*, size_t) override { return -1; }
  int Close(int) override { return -1; }
  int Stat(const std::string&, struct stat*) override { return -1; }
  int Fstat(int, struct stat*) override { return -1; }
  off_t Seek(int, off_t, int) override { return -1; }
  int Truncate(int, off_t) override { return -1; }
  int RenameNoReplace(const std::string&, const std::string&) override { return -1; }
  int Link(const std::string&, const std::string&) override { return -1; }
  int Rename(const std::string&, const std::string&) override { return -1; }
  int Unlink(const std::string&) override { return -1; }
  int ReadDirectory(const std::string&, DirectoryEntries&) override { return EIO; }
  int Lock(int, int) override { return -1; }
  int Duplicate(int) override { return -1; }
  int StatFileSystem(const std::string&, struct statvfs*) override { return -1; }
  int RealPath(const std::string&, std::string&) override { return -1; }
  int ReadLink(const std::string&, std::string&) override { return -1; }
  int Access(const std::string&, int) override { return -1; }
  int StartProcess(const std::string&, const std::vector<std::string>&, ChildProcess&) override {
    return EIO;
  }
  int WatchProcess(pid_t) override { return -1; }
  pid_t WaitProcess(pid_t, int*, int) override { return -1; }
  int SignalProcess(pid_t, int) override { return -1; }
  int SyncFileSystem(int) override { return -1; }
  int polls = 0;

 private:
  int signal_;
};

sigset_t CurrentMask() {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

class WaitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_signals::Install(); }
  void SetUp() override { ASSERT_EQ(::pipe(pipe_.data()), 0); }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    ending::Take();
  }
  std::array<int, 2> pipe_{-1, -1};
  NotingConsole console;
};

TEST_F(WaitTest, AnEndingSignalBetweenTheCheckAndTheWaitEndsItAtOnce) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SignalAtPoll calls(signal);
    const sigset_t before = CurrentMask();
    std::array<pollfd, 1> watched{pollfd{pipe_[0], POLLIN, 0}};  // nothing ever comes
    try {
      // Nothing but the signal ends it before its time-out, however long a missed one waits.
      WaitFor(calls, console, watched, std::chrono::seconds(10));
      ADD_FAILURE() << "the wait went on after " << signal;
    } catch (const RunEnding& ending) {
      EXPECT_EQ(ending.signal(), signal);
    }
    EXPECT_EQ(calls.polls, 1) << signal;
    const sigset_t after = CurrentMask();
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

TEST_F(WaitTest, AResizeIsHandedToTheConsoleAndTheWaitGoesOn) {
  SignalAtPoll calls(SIGWINCH);
  std::array<pollfd, 1> watched{pollfd{pipe_[0], POLLIN, 0}};
  // Taken in ppoll and acted on; the wait goes on until its time-out.
  EXPECT_EQ(WaitFor(calls, console, watched, std::chrono::milliseconds(20)), 0);
  EXPECT_TRUE(console.resized);
  EXPECT_EQ(console.acted, 1);
  EXPECT_GE(console.shown, 1);
}

TEST_F(WaitTest, ASignalNotedBeforeTheWaitEndsItBeforeItWaits) {
  SignalAtPoll calls(0);
  run_signals::Note(SIGTERM);
  EXPECT_THROW(WaitFor(calls, console, {}), RunEnding);
  EXPECT_EQ(calls.polls, 0);
}

TEST_F(WaitTest, ATimeOutEndsTheWait) {
  SignalAtPoll calls(0);
  std::array<pollfd, 1> watched{pollfd{pipe_[0], POLLIN, 0}};
  EXPECT_EQ(WaitFor(calls, console, watched, std::chrono::milliseconds(1)), 0);
  EXPECT_EQ(watched[0].revents, 0);
}

}  // namespace
}  // namespace talmero
