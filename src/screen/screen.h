#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "screen/screen_model.h"
#include "screen/terminal.h"
#include "system/system_calls.h"

namespace talmero {

// The program's screen: the model and, when there is a controlling terminal, its display.
// Every text the program shows goes through here; nothing goes to standard output. It is
// the host layer's console: the interpreter's output and "SCRN:" lines come in through it.
//
// Terminal updates are paced while the program is busy (at most one per frame), and never
// lag while it waits: a call that may block is announced (BeforeBlocking), and when it has
// not returned within a frame or two, a watcher thread of the screen's own draws what is
// pending. The terminal never holds up the run: nothing waits for it to take bytes (see
// terminal.h), and a frame that it could not take yet is drawn once it has taken them.
//
// Threads: the run has one thread of control, which alone changes the model, acts on
// signals and ends the program. The watcher (started by InitScreen when there is a terminal,
// every signal blocked in it, joined by the destructor) only ever draws: it sends what the
// terminal now takes, and draws the pending frame when the terminal has taken what waited,
// when a call has waited long enough, or, while a frame is held back because the program is
// in the background, every so often to see whether it has been brought to the foreground.
// Both hold `mutex_` whenever they touch the model or the terminal; the watcher sleeps in
// poll(), without the lock, on its wake descriptor and, while bytes wait, on the terminal,
// and is woken only when the run leaves it something new to watch for.
class Screen : public Console {
 public:
  Screen() = default;
  ~Screen() override;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Hides the cursor; the print position starts where the screen cursor stands. With
  // `takeOver` (the program; not a test), also takes over the controlling terminal, if there
  // is one; the run's signals are the driver's, installed before (system/signals.h).
  void InitScreen(bool takeOver = true);

  // Writes the message, then CR and LF, at the screen cursor through the teletype service.
  void SayLine(std::string_view message);
  // Writes bytes through the teletype service as they are (a command's screen output).
  void WriteTeletype(std::string_view bytes) override;

  void HomeCursor();
  // Blanks the screen and sets the print position to row 1, column 1; the cursor stays.
  void ClearScreen();
  // Raises IllegalFunctionCall outside rows 1-25 or columns 1-80.
  void SetPrintPosition(int row, int column);

  // Before a command runs: the cursor goes to the print position and is shown.
  void ReleaseScreen() override;
  // After a command: the cursor is hidden again and stays where the command left it.
  void ReclaimScreen() override;
  // At the end: the cursor goes to the print position and is shown as found at start. The
  // terminal is given back for good (see Terminal::GiveBackForGood): the watcher is stopped
  // first, and nothing is drawn on it after. A run that failed passes its cause: where
  // standard error is the terminal drawn on, "talmero: " and the cause follow the hand-back
  // there, on a row of their own, and ReportFailure then writes nothing.
  void RestoreScreen(std::string_view causeLine = {});
  // The system's own message, stored at the print position without moving the cursor.
  void WriteAtPrintPosition(std::string_view text);
  // A note on the screen cursor's row that moves neither the cursor nor the print position
  // (while the run waits for its turn); ClearNote blanks that row again. A terminal in line
  // mode gets the note as a line of its own, which stays.
  void ShowNote(std::string_view text);
  void ClearNote();
  // A run that failed says so on standard error, unless that is the controlling terminal and
  // the screen is drawn on it (a run that ends in the background counts as not drawn; after
  // RestoreScreen, as it decided): the screen's rows that hold text, top to bottom, trailing
  // blanks removed, in the locale's character set, then "talmero: " and the cause, when there
  // is one. The report is written through `calls`, the run's, as WriteWaiting writes (raising
  // RunEnding as it does); a failure to write it ends it, and nothing more is written to
  // standard error after.
  void ReportFailure(SystemCalls& calls, std::string_view causeLine = {});
  // One line, "talmero: " and `line`, on standard error under the same rules and in the same
  // character set, through `calls`: what the operator must hear of also after a run that
  // succeeded, where the screen is not seen.
  void SayOnStandardError(SystemCalls& calls, std::string_view line);

  const ScreenModel& model() const { return model_; }

  // The end by an ending signal: gives the terminal back without waiting for it, the cursor
  // visible on a row of its own below the last text (the terminal scrolls one row where its
  // last row holds text). It is given back for good, as by RestoreScreen. The program then
  // dies of the signal.
  void GiveBackForEnding();

  // The console seen by the host layer. Before a call that may block, what is pending is shown
  // should the call wait.
  void BeforeBlocking() override;
  // A stop gives the terminal back, stops as SIGTSTP does and takes it again; a continuation
  // or a resize marks a repaint of the whole screen as due (Terminal::MarkRepaintDue).
  void ActOnScreenSignals(ScreenSignals signals) override;

 private:
  using Clock = std::chrono::steady_clock;
  // Teletype lines that follow each other closer than this share one terminal update.
  static constexpr Clock::duration kFrame = std::chrono::milliseconds(10);

  // A call that has waited this long gets the screen brought up to date.
  static constexpr Clock::duration kWaited = std::chrono::milliseconds(15);
  // How often a frame held back in the background looks whether it may be drawn now.
  static constexpr Clock::duration kForegroundCheck = std::chrono::milliseconds(100);

  // What the watcher is to watch for (a set of these bits).
  enum WatchFor : int { kOutput = 1, kWaitingCall = 2, kBackground = 4 };

  // Locks the screen against the watcher, when there is one; the program is busy again, not
  // waiting.
  std::unique_lock<std::mutex> LockAgainstWatcher();
  // Whether what the run says on standard error is seen there: it is not the controlling
  // terminal that the screen is drawn on. Called with the lock held.
  bool StandardErrorIsSeen() const;
  // Writes to standard error, without the lock, unless a write there failed before.
  void WriteToStandardError(SystemCalls& calls, std::string_view text);
  void Render();
  // Renders now if a frame has passed since the last update, else leaves it pending.
  void RenderSoon();
  void StartWatcher();
  // Ends the watcher and waits for it; the screen is the run's alone after.
  void StopWatcher();
  void Watch();
  int WatchNeeds() const;
  int WatchTimeout(int needs) const;
  void CatchUp();
  // Wakes the watcher if the run has left it something that it is not watching for yet.
  void WakeWatcherIfNeeded();
  void WakeWatcher();

  std::mutex mutex_;
  std::thread watcher_;
  int wakeDescriptor_ = -1;  // an eventfd, the screen's own
  int watching_ = 0;         // what the watcher's current poll covers
  bool stopping_ = false;
  bool waiting_ = false;  // a call announced by BeforeBlocking is under way
  Clock::time_point waitingSince_{};

  ScreenModel model_;
  std::unique_ptr<Terminal> terminal_;
  Clock::time_point lastRender_{};
  bool pending_ = false;
  int noteRow_ = 0;  // the row that ShowNote wrote, 0 when none
  // Decided by RestoreScreen: whether standard error is seen at the end.
  std::optional<bool> seenAtEnd_;
  bool standardErrorGone_ = false;  // a write to it failed: nothing more is written there
};

}  // namespace talmero
