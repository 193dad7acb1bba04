// Signals that come while the terminal takes nothing (output stopped with Ctrl-S, a stalled
// reader): the operator's state is kept, and the end still gives the exact last screen, sane.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>

#include "support/board.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::HeldBoard;
using testing::PtyMoment;
using testing::PtyOptions;
using testing::PtyScreen;
using testing::TempDir;

constexpr int kFiles = 30;
constexpr int kLines = 3;
// The last file takes a while: a signal sent once its .TXT file exists comes while the run
// works on it.
constexpr int kLastFileLines = 1000000;

struct Case {
  const char* name;
  // Sets the options up to hold the terminal's output and send the signal; `other` holds the
  // board for a case that makes the run wait for its turn.
  std::function<void(PtyOptions& options, const std::string& root, HeldBoard& other)> prepare;
};

PtyScreen RunCase(const Case* item) {
  TempDir root;
  testing::MakeBoard(root.path(), kFiles, kLines);
  const std::string last = testing::SdaName(kFiles - 1);
  testing::WriteFile(root / ("in/" + last + ".SDA"), testing::Body(last, kLastFileLines));
  HeldBoard other(root.path());
  PtyOptions options;
  options.workingDirectory = root.path();
  if (item == nullptr) {
    other.Release();
  } else {
    item->prepare(options, root.path(), other);
  }
  PtyScreen shown = testing::RunUnderPty({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
  const char* what = item ? item->name : "keeping up";
  for (int i = 0; i + 1 < kFiles; ++i) {
    const std::string name = testing::SdaName(i);
    EXPECT_EQ(testing::ReadFile(root / ("out/" + name + ".TXT")), testing::Converted(name, kLines))
        << what << ", " << name;
  }
  EXPECT_EQ(testing::ReadFile(root / ("out/" + last + ".TXT")).size(),
            testing::Body(last, kLastFileLines).size())
      << what;
  return shown;
}

// Once the run works on its last file.
std::function<bool()> AtTheLastFile(const std::string& root) {
  const std::string last = root + "/out/" + testing::SdaName(kFiles - 1) + ".TXT";
  return [last] { return testing::Exists(last); };
}

TEST(HeldOutputTest, SignalsWhileTheTerminalTakesNothingKeepTheLastScreen) {
  const Case cases[] = {
      {"Ctrl-S, then SIGCONT from elsewhere",
       [](PtyOptions& options, const std::string& root, HeldBoard& other) {
         other.Release();
         options.whenShown = {
             {"Working. Please wait...", [](const PtyMoment& m) { m.pauseOutput(); }}};
         options.terminateWhen = AtTheLastFile(root);
         options.signal = SIGCONT;
       }},
      {"a stalled reader, then SIGSTOP and SIGCONT",
       [](PtyOptions& options, const std::string& root, HeldBoard& other) {
         other.Release();
         options.whenShown = {{"Working. Please wait...", [](const PtyMoment& m) { m.stall(); }}};
         options.terminateWhen = AtTheLastFile(root);
         options.signal = SIGSTOP;  // the harness continues it
       }},
      {"Ctrl-S, then a resize",
       [](PtyOptions& options, const std::string&, HeldBoard& other) {
         // While the run waits for its turn, so that everything after it is held.
         options.whenShown = {{"Working. Please wait...", [&other](const PtyMoment& m) {
                                 m.pauseOutput();
                                 m.resize(30, 100);
                                 other.Release();
                               }}};
       }},
  };
  const PtyScreen expected = RunCase(nullptr);
  ASSERT_EQ(expected.RowTrimmed(3), "Finished!!!!");
  for (const Case& item : cases) {
    const PtyScreen shown = RunCase(&item);
    EXPECT_EQ(shown.exitStatus, 0) << item.name;
    EXPECT_EQ(shown.rows, expected.rows) << item.name;
    EXPECT_EQ(shown.cursorRow, 23) << item.name;
    EXPECT_EQ(shown.cursorColumn, 1) << item.name;
    EXPECT_TRUE(shown.cursorVisible) << item.name;
    EXPECT_TRUE(shown.scrollRegionWhole) << item.name;
    EXPECT_TRUE(shown.addsCrToLf) << item.name;
    // Output that the operator stopped stays stopped until the end, a resize or not: the
    // frames of the run after it never reach the terminal, only the last screen does.
    if (std::string(item.name).find("resize") != std::string::npos) {
      EXPECT_EQ(shown.sent.find("Working on:"), std::string::npos) << item.name;
    }
  }
}

}  // namespace
}  // namespace talmero
