// The run's signals: the notes that the handlers take, each read and cleared in one step, the
// first ending signal the one the run ends by; and the one wait, which lets in the signals that
// it blocks while it checks, ends at once for an ending signal whenever it arrived, hands the
// others to the console and goes on, and leaves the signal mask as it found it.
#include "system/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "errors/run_error.h"
#include "support/faulty_system_calls.h"

namespace talmero {
namespace {

TEST(RunSignalsTest, TheFirstEndingSignalNotedWinsOverLaterOnes) {
  ASSERT_EQ(signals::TakeEnding(), 0);
  signals::Note(SIGTERM);
  signals::Note(SIGINT);
  signals::Note(SIGHUP);
  EXPECT_EQ(signals::TakeEnding(), SIGTERM);
  EXPECT_EQ(signals::TakeEnding(), 0);  // taken once
  signals::Note(SIGQUIT);
  EXPECT_THROW(signals::ThrowIfEnding(), RunEnding);
  EXPECT_NO_THROW(signals::ThrowIfEnding());
}

TEST(RunSignalsTest, EachScreenSignalIsTakenOnceAndApart) {
  signals::Note(SIGWINCH);
  signals::Note(SIGTSTP);
  EXPECT_FALSE(signals::TakeContinue());
  EXPECT_TRUE(signals::TakeResize());
  EXPECT_FALSE(signals::TakeResize());
  EXPECT_TRUE(signals::TakeStop());
  EXPECT_FALSE(signals::TakeStop());
  EXPECT_EQ(signals::TakeEnding(), 0);  // none of them ends the run
}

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
class SignalAtPoll : public testing::FaultySystemCalls {
 public:
  explicit SignalAtPoll(int signal) {
    if (signal != 0) Plan({.call = testing::Call::kPoll, .raise = signal});
  }
  int polls() const { return Count(testing::Call::kPoll); }
};

sigset_t CurrentMask() {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

class WaitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signals::Install(); }
  void SetUp() override { ASSERT_EQ(::pipe(pipe_.data()), 0); }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    signals::TakeEnding();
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
    EXPECT_EQ(calls.polls(), 1) << signal;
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
  signals::Note(SIGTERM);
  EXPECT_THROW(WaitFor(calls, console, {}), RunEnding);
  EXPECT_EQ(calls.polls(), 0);
}

TEST_F(WaitTest, ATimeOutEndsTheWait) {
  SignalAtPoll calls(0);
  std::array<pollfd, 1> watched{pollfd{pipe_[0], POLLIN, 0}};
  EXPECT_EQ(WaitFor(calls, console, watched, std::chrono::milliseconds(1)), 0);
  EXPECT_EQ(watched[0].revents, 0);
}

TEST_F(WaitTest, AFailedWaitIsAFailureOfTheRunNeverALoop) {
  testing::FaultySystemCalls calls;
  calls.Plan({.call = testing::Call::kPoll, .error = ENOMEM, .everyTime = true});
  std::array<pollfd, 1> watched{pollfd{pipe_[0], POLLIN, 0}};
  std::optional<RunError> raised;
  try {
    WaitFor(calls, console, watched, std::chrono::seconds(10));
  } catch (const RunError& error) {
    raised = error;
  }
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->number(), ErrorNumber::kOutOfMemory);
  EXPECT_EQ(raised->CauseLine(), "cannot wait: Cannot allocate memory");
  EXPECT_EQ(calls.Count(testing::Call::kPoll), 1);
}

// The wait of a run that is ending: no signal shortens it, each is noted once it is over, and
// a failure is answered, never raised.
TEST_F(WaitTest, AWaitThroughSignalsIsNeitherEndedByThemNorRaises) {
  ASSERT_EQ(::write(pipe_[1], "x", 1), 1);
  std::array<pollfd, 1> watched{pollfd{pipe_[0], POLLIN, 0}};
  SignalAtPoll signalled(SIGTERM);
  EXPECT_EQ(WaitThroughSignals(signalled, watched, std::chrono::seconds(10)), 1);
  EXPECT_EQ(signals::TakeEnding(), SIGTERM);

  testing::FaultySystemCalls failing;
  failing.Plan({.call = testing::Call::kPoll, .error = ENOMEM});
  EXPECT_EQ(WaitThroughSignals(failing, watched, std::chrono::seconds(10)), -1);
  EXPECT_EQ(errno, ENOMEM);
}

}  // namespace
}  // namespace talmero
