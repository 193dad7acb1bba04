// The notes that the run's signal handlers take: each read and cleared in one step, and the
// first ending signal the one the run ends by.
#include "system/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
}  // namespace talmero
