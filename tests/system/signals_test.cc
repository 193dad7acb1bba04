// The notes that the run's signal handlers take: each read and cleared in one step, and the
// first ending signal the one the run ends by.
#include "system/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "system/ending.h"

namespace talmero {
namespace {

TEST(RunSignalsTest, TheFirstEndingSignalNotedWinsOverLaterOnes) {
  ASSERT_EQ(ending::Take(), 0);
  signals::Note(SIGTERM);
  signals::Note(SIGINT);
  signals::Note(SIGHUP);
  EXPECT_EQ(ending::Take(), SIGTERM);
  EXPECT_EQ(ending::Take(), 0);  // taken once
  signals::Note(SIGQUIT);
  EXPECT_THROW(ending::ThrowIfNoted(), RunEnding);
  EXPECT_NO_THROW(ending::ThrowIfNoted());
}

TEST(RunSignalsTest, EachScreenSignalIsTakenOnceAndApart) {
  signals::Note(SIGWINCH);
  signals::Note(SIGTSTP);
  EXPECT_FALSE(signals::TakeContinue());
  EXPECT_TRUE(signals::TakeResize());
  EXPECT_FALSE(signals::TakeResize());
  EXPECT_TRUE(signals::TakeStop());
  EXPECT_FALSE(signals::TakeStop());
  EXPECT_EQ(ending::Take(), 0);  // none of them ends the run
}

}  // namespace
}  // namespace talmero
