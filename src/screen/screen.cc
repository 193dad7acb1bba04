#include "screen/screen.h"

#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <span>

#include "errors/run_error.h"
#include "system/signals.h"
#include "system/system_calls.h"
#include "system/waiting_write.h"

namespace talmero {
namespace {

// Standard error is the controlling terminal (not a file, a pipe or another terminal).
bool StandardErrorIsControllingTerminal() {
  const pid_t session = ::tcgetsid(STDERR_FILENO);
  return session != -1 && session == ::getsid(0);
}

// The screen's own wait, in the watcher thread, apart from the run's one wait (system/signals.h):
// every signal is blocked here and goes to the run's thread, so there is none to let in or act
// on, and the watcher only draws: a poll that fails ends nothing, it only looks again sooner.
void WaitAsScreenWatcher(std::span<pollfd> ready, int timeout) {
  ::poll(ready.data(), ready.size(), timeout);
}

}  // namespace

void Screen::InitScreen(bool takeOver) {
  if (takeOver) {
    std::setlocale(LC_CTYPE, "");
    terminal_ = Terminal::OpenControlling();
    if (terminal_) StartWatcher();
  }
  const auto lock = LockAgainstWatcher();
  model_.SetPrintPosition(model_.cursor().row, model_.cursor().column);
  model_.SetCursorVisible(false);
  Render();
}

Screen::~Screen() { StopWatcher(); }

void Screen::StopWatcher() {
  if (!watcher_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  WakeWatcher();
  watcher_.join();
  ::close(wakeDescriptor_);
  wakeDescriptor_ = -1;
}

void Screen::StartWatcher() {
  wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeDescriptor_ < 0) return;  // no watcher: every frame is drawn by the run itself
  // Every signal goes to the run's own thread, whose waits it must interrupt.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  watcher_ = std::thread(&Screen::Watch, this);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Screen::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    watching_ = WatchNeeds();
    std::array<pollfd, 2> ready{pollfd{wakeDescriptor_, POLLIN, 0},
                                pollfd{terminal_->descriptor(), POLLOUT, 0}};
    const nfds_t count = (watching_ & kOutput) != 0 ? 2 : 1;
    const int timeout = WatchTimeout(watching_);
    lock.unlock();
    WaitAsScreenWatcher(std::span(ready).first(count), timeout);
    uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t read = ::read(wakeDescriptor_, &wakes, sizeof wakes);
    lock.lock();
    CatchUp();
  }
}

int Screen::WatchNeeds() const {
  int needs = 0;
  if (terminal_->queued()) needs |= kOutput;
  if (pending_ && waiting_) needs |= kWaitingCall;
  if (pending_ && terminal_->heldInBackground()) needs |= kBackground;
  return needs;
}

// In milliseconds, for poll(): until the terminal takes more, the background is to be looked
// at again, or the waiting call has waited long enough; -1 for no time-out.
int Screen::WatchTimeout(int needs) const {
  // A frame is drawn when the terminal takes more; one held back in the background is not
  // drawn however long a call waits.
  if ((needs & kOutput) != 0) return -1;
  Clock::duration timeout = kForegroundCheck;
  if ((needs & kBackground) == 0) {
    if ((needs & kWaitingCall) == 0) return -1;
    timeout = std::max(waitingSince_ + kWaited - Clock::now(), Clock::duration::zero());
  }
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
}

void Screen::CatchUp() {
  const bool queued = terminal_->queued();
  terminal_->Flush();
  if (!pending_) return;
  const bool taken = queued && !terminal_->queued();
  const bool waited = waiting_ && Clock::now() - waitingSince_ >= kWaited;
  if (taken || waited || terminal_->heldInBackground()) Render();
}

void Screen::WakeWatcherIfNeeded() {
  if (watcher_.joinable() && (WatchNeeds() & ~watching_) != 0) WakeWatcher();
}

void Screen::WakeWatcher() {
  const uint64_t one = 1;
  if (::write(wakeDescriptor_, &one, sizeof one) < 0) {
    // Only a counter at its limit refuses, and that wakes the watcher all the same.
  }
}

std::unique_lock<std::mutex> Screen::LockAgainstWatcher() {
  // Without a watcher no other thread touches the screen: there is nothing to lock against.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (watcher_.joinable()) lock.lock();
  waiting_ = false;
  return lock;
}

void Screen::HomeCursor() {
  const auto lock = LockAgainstWatcher();
  model_.HomeCursor();
}

void Screen::ClearScreen() {
  const auto lock = LockAgainstWatcher();
  model_.ClearScreen();
}

void Screen::SetPrintPosition(int row, int column) {
  const auto lock = LockAgainstWatcher();
  model_.SetPrintPosition(row, column);
}

void Screen::SayLine(std::string_view message) {
  const auto lock = LockAgainstWatcher();
  model_.Teletype(message);
  model_.Teletype('\r');
  model_.Teletype('\n');
  if (terminal_ && terminal_->lineMode()) {
    std::string line(message);
    line += "\r\n";
    terminal_->Teletype(model_, line);  // in one piece: one write to the terminal
  }
  RenderSoon();
}

void Screen::WriteTeletype(std::string_view bytes) {
  const auto lock = LockAgainstWatcher();
  model_.Teletype(bytes);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(model_, bytes);
  RenderSoon();
}

void Screen::ReleaseScreen() {
  const auto lock = LockAgainstWatcher();
  model_.MoveCursorToPrintPosition();
  model_.SetCursorVisible(true);
  Render();
}

void Screen::ReclaimScreen() {
  const auto lock = LockAgainstWatcher();
  model_.SetCursorVisible(false);
  Render();
}

void Screen::RestoreScreen(std::string_view causeLine) {
  // The hand-back is the last thing the terminal gets: no watcher may take it again after.
  StopWatcher();
  model_.MoveCursorToPrintPosition();
  model_.SetCursorVisible(true);
  seenAtEnd_ = StandardErrorIsSeen();
  Render();
  if (!terminal_) return;
  std::string causeShown;
  if (!causeLine.empty() && !*seenAtEnd_) {
    causeShown = "talmero: " + InLocale(causeLine, GlyphTable(nl_langinfo(CODESET)));
  }
  terminal_->GiveBackForGood(model_, true, causeShown);
}

void Screen::WriteAtPrintPosition(std::string_view text) {
  const auto lock = LockAgainstWatcher();
  model_.WriteAtPrintPosition(text);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(model_, text);
  Render();
}

void Screen::ShowNote(std::string_view text) {
  const auto lock = LockAgainstWatcher();
  noteRow_ = model_.cursor().row;
  model_.StoreRow(noteRow_, text);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(model_, std::string(text) + "\r\n");
  RenderSoon();
}

void Screen::ClearNote() {
  const auto lock = LockAgainstWatcher();
  if (noteRow_ == 0) return;
  model_.StoreRow(noteRow_, "");
  noteRow_ = 0;
  RenderSoon();
}

bool Screen::StandardErrorIsSeen() const {
  return !(terminal_ && terminal_->InForeground() && StandardErrorIsControllingTerminal());
}

void Screen::ReportFailure(SystemCalls& calls, std::string_view causeLine) {
  std::string report;
  {
    const auto lock = LockAgainstWatcher();
    if (!seenAtEnd_.value_or(StandardErrorIsSeen())) return;
    const GlyphTable glyphs(nl_langinfo(CODESET));
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      const std::string text = model_.RowText(row);
      const size_t end = text.find_last_not_of(' ');
      if (end == std::string::npos) continue;
      report += InLocale(std::string_view(text).substr(0, end + 1), glyphs);
      report += '\n';
    }
    if (!causeLine.empty()) {
      report += "talmero: ";
      report += InLocale(causeLine, glyphs);
      report += '\n';
    }
  }
  try {
    WriteToStandardError(calls, report);
  } catch (const RunEnding&) {
    throw;
  } catch (const RunError&) {
    // The report went out without waits; the run fails already, for its own cause.
  }
}

void Screen::SayOnStandardError(SystemCalls& calls, std::string_view line) {
  std::string text;
  {
    const auto lock = LockAgainstWatcher();
    if (!StandardErrorIsSeen()) return;
    text = "talmero: " + InLocale(line, GlyphTable(nl_langinfo(CODESET))) + "\n";
  }
  WriteToStandardError(calls, text);
}

// The wait lets the screen act on signals and draw, which takes the lock: it is not held here.
void Screen::WriteToStandardError(SystemCalls& calls, std::string_view text) {
  if (standardErrorGone_) return;
  if (!WriteWaiting(calls, *this, STDERR_FILENO, text)) standardErrorGone_ = true;
}

void Screen::GiveBackForEnding() {
  StopWatcher();
  Render();
  if (terminal_) terminal_->GiveBackForGood(model_, false);
}

void Screen::BeforeBlocking() {
  // Without a terminal nothing is ever left pending and no watcher waits: there is nothing to
  // lock or draw (about 60 user instructions a converted file, over its four calls).
  if (!terminal_) return;
  const auto lock = LockAgainstWatcher();
  if (!pending_) return;
  const Clock::time_point now = Clock::now();
  if (now - lastRender_ >= kFrame || !watcher_.joinable()) {
    Render();
    return;
  }
  waiting_ = true;  // the watcher draws should the call wait
  waitingSince_ = now;
  WakeWatcherIfNeeded();
}

void Screen::ActOnScreenSignals(ScreenSignals signals) {
  const auto lock = LockAgainstWatcher();
  // Stopped: the terminal is given back as at the end, then taken again as it now is.
  if (signals.stop && terminal_) {
    Render();
    terminal_->GiveBack(model_, false);
  }
  if (signals.stop) signals::Stop();
  // Continued after a stop of any kind (someone else may have used the terminal meanwhile), or
  // resized (perhaps to a size that only a teletype suits): the whole screen is due again,
  // drawn when the terminal takes it; output that the operator stopped stays stopped.
  if ((signals.stop || signals.continued || signals.resize) && terminal_) {
    terminal_->MarkRepaintDue();
    Render();
  }
}

void Screen::RenderSoon() {
  pending_ = true;
  if (!terminal_ || Clock::now() - lastRender_ >= kFrame) {
    Render();
  } else {
    WakeWatcherIfNeeded();  // a teletype may have left bytes waiting
  }
}

void Screen::Render() {
  if (!terminal_) {
    pending_ = false;
    model_.ForgetScrollsAndBells();
    return;
  }
  lastRender_ = Clock::now();
  pending_ = !terminal_->Show(model_);
  WakeWatcherIfNeeded();
}

}  // namespace talmero
