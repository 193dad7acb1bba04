#include "screen/screen.h"

#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>

#include "platform/run_ending.h"
#include "platform/system_calls.h"
#include "screen/run_signals.h"

namespace talmero {

void Screen::InitScreen(bool takeOver) {
  if (takeOver) {
    std::setlocale(LC_CTYPE, "");
    terminal_ = Terminal::OpenControlling();
    reportsFailures_ = terminal_ == nullptr;
    run_signals::Install();
    if (terminal_) {
      // Every signal goes to the run's own thread, whose waits it must interrupt.
      sigset_t all;
      sigset_t before;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &before);
      watcher_ = std::thread(&Screen::Watch, this);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
  }
  const auto lock = Busy();
  model_.SetPrintPosition(model_.cursor().row, model_.cursor().column);
  model_.SetCursorVisible(false);
  Render();
}

Screen::~Screen() {
  if (!watcher_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  watcher_.join();
}

void Screen::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kFrame);
    if (waiting_ && pending_ && Clock::now() - waitingSince_ >= kWaited) Render();
  }
}

std::unique_lock<std::mutex> Screen::Busy() {
  std::unique_lock lock(mutex_);
  waiting_ = false;
  return lock;
}

void Screen::HomeCursor() {
  const auto lock = Busy();
  model_.HomeCursor();
}

void Screen::ClearScreen() {
  const auto lock = Busy();
  model_.ClearScreen();
}

void Screen::SetPrintPosition(int row, int column) {
  const auto lock = Busy();
  model_.SetPrintPosition(row, column);
}

void Screen::SayLine(std::string_view message) {
  const auto lock = Busy();
  model_.Teletype(message);
  model_.Teletype("\r\n");
  if (terminal_ && terminal_->lineMode()) {
    terminal_->Teletype(message);
    terminal_->Teletype("\r\n");
  }
  RenderSoon();
}

void Screen::WriteTeletype(std::string_view bytes) {
  const auto lock = Busy();
  model_.Teletype(bytes);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(bytes);
  RenderSoon();
}

void Screen::ReleaseScreen() {
  const auto lock = Busy();
  model_.MoveCursorToPrintPosition();
  model_.SetCursorVisible(true);
  Render();
}

void Screen::ReclaimScreen() {
  const auto lock = Busy();
  model_.SetCursorVisible(false);
  Render();
}

void Screen::RestoreScreen() {
  const auto lock = Busy();
  model_.MoveCursorToPrintPosition();
  model_.SetCursorVisible(true);
  Render();
  if (terminal_) terminal_->GiveBack(model_, true);
}

void Screen::WriteAtPrintPosition(std::string_view text) {
  const auto lock = Busy();
  model_.WriteAtPrintPosition(text);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(text);
  Render();
}

void Screen::ShowNote(std::string_view text) {
  const auto lock = Busy();
  noteRow_ = model_.cursor().row;
  model_.StoreRow(noteRow_, text);
  if (terminal_ && terminal_->lineMode()) {
    terminal_->Teletype(text);
    terminal_->Teletype("\r\n");
  }
  RenderSoon();
}

void Screen::ClearNote() {
  const auto lock = Busy();
  if (noteRow_ == 0) return;
  model_.StoreRow(noteRow_, "");
  noteRow_ = 0;
  RenderSoon();
}

void Screen::ReportFailure(std::string_view causeLine) {
  const auto lock = Busy();
  if (!reportsFailures_) return;
  const GlyphTable glyphs(nl_langinfo(CODESET));
  std::string report;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    const std::string text = model_.RowText(row);
    const size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) continue;
    for (size_t column = 0; column <= end; ++column) {
      report += glyphs[static_cast<unsigned char>(text[column])];
    }
    report += '\n';
  }
  if (!causeLine.empty()) {
    report += "talmero: ";
    report += causeLine;
    report += '\n';
  }
  WriteAll(RealSystemCalls(), STDERR_FILENO, report);
}

void Screen::DieOf(int signal) {
  {
    const auto lock = Busy();
    Render();
    if (terminal_) terminal_->GiveBack(model_, false);
  }
  run_signals::Die(signal);
}

void Screen::BeforeBlocking() {
  const auto lock = Busy();
  ActOnSignals();
  if (!pending_) return;
  if (Clock::now() - lastRender_ >= kFrame || !watcher_.joinable()) {
    Render();
    return;
  }
  waiting_ = true;  // the watcher draws should the call wait
  waitingSince_ = Clock::now();
}

void Screen::ActOnSignals() {
  ending::ThrowIfNoted();
  bool repaint = false;
  // Stopped, or resized (perhaps to a size that only a teletype suits): the terminal is given
  // back as at the end, then taken again as it now is.
  const bool stop = run_signals::TakeStop();
  if ((stop || run_signals::TakeResize()) && terminal_) {
    Render();
    terminal_->GiveBack(model_, false);
    repaint = true;
  }
  if (stop) run_signals::Stop();
  // Continued after a stop of any kind: someone else may have used the terminal meanwhile.
  repaint = run_signals::TakeContinue() || repaint;
  if (repaint && terminal_) {
    terminal_->TakeAgain();
    Render();
  }
}

void Screen::RenderSoon() {
  pending_ = true;
  if (Clock::now() - lastRender_ >= kFrame) Render();
}

void Screen::Render() {
  pending_ = false;
  if (terminal_) {
    lastRender_ = Clock::now();
    terminal_->Show(model_);
  } else {
    model_.TakeScrolls();
    model_.TakeBells();
  }
}

}  // namespace talmero
