// The notes that the run's signal handlers take: each read and cleared in one step, and the
// first ending signal the one the run ends by.
#include "system/run_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "system/run_ending.h"

namespace talmero {
namespace {

TEST(RunSignalsTest, TheFirstEndingSignalNotedWinsOverLaterOnes) {
  ASSERT_EQ(ending::Take(), 0);
  run_signals::Note(SIGTERM);
  run_signals::Note(SIGINT);
  run_signals::Note(SIGHUP);
  EXPECT_EQ(ending::Take(), SIGTERM);
  EXPECT_EQ(ending::Take(), 0);  // taken once
  run_signals::Note(SIGQUIT);
  EXPECT_THROW(ending::ThrowIfNoted(), RunEnding);
  EXPECT_NO_THROW(ending::ThrowIfNoted());
}

TEST(RunSignalsTest, EachScreenSignalIsTakenOnceAndApart) {
  run_signals::Note(SIGWINCH);
  run_signals::Note(SIGTSTP);
  EXPECT_FALSE(run_signals::TakeContinue());
  EXPECT_TRUE(run_signals::TakeResize());
  EXPECT_FALSE(run_signals::TakeResize());
  EXPECT_TRUE(run_signals::TakeStop());
  EXPECT_FALSE(run_signals::TakeStop());
  EXPECT_EQ(ending::Take(), 0);  // none of them ends the run
}

}  // namespace
}  // namespace talmero
