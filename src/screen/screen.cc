#include "screen/screen.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>

#include "platform/system_calls.h"
#include "screen/run_signals.h"

namespace talmero {

void Screen::InitScreen(bool takeOver) {
  if (takeOver) {
    std::setlocale(LC_CTYPE, "");
    terminal_ = Terminal::OpenControlling();
    reportsFailures_ = terminal_ == nullptr;
    run_signals::Install();
  }
  model_.SetPrintPosition(model_.cursor().row, model_.cursor().column);
  model_.SetCursorVisible(false);
  Render();
}

void Screen::SayLine(std::string_view message) {
  model_.Teletype(message);
  model_.Teletype("\r\n");
  if (terminal_ && terminal_->lineMode()) {
    terminal_->Teletype(message);
    terminal_->Teletype("\r\n");
  }
  RenderSoon();
}

void Screen::WriteTeletype(std::string_view bytes) {
  model_.Teletype(bytes);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(bytes);
  RenderSoon();
}

void Screen::ReleaseScreen() {
  model_.MoveCursorToPrintPosition();
  model_.SetCursorVisible(true);
  Render();
}

void Screen::ReclaimScreen() {
  model_.SetCursorVisible(false);
  Render();
}

void Screen::RestoreScreen() {
  model_.MoveCursorToPrintPosition();
  model_.SetCursorVisible(true);
  Render();
  if (terminal_) terminal_->GiveBack(model_, true);
}

void Screen::WriteAtPrintPosition(std::string_view text) {
  model_.WriteAtPrintPosition(text);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(text);
  Render();
}

void Screen::ReportFailure() {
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
  WriteAll(RealSystemCalls(), STDERR_FILENO, report);
}

void Screen::BeforeBlocking() {
  ActOnSignals();
  if (pending_) Render();
}

void Screen::ActOnSignals() {
  if (const int ending = run_signals::TakeEnding()) {
    Render();
    if (terminal_) terminal_->GiveBack(model_, false);
    run_signals::Die(ending);
  }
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
