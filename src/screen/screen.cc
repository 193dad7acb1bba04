#include "screen/screen.h"

namespace talmero {

void Screen::InitScreen(bool useTerminal) {
  if (useTerminal) terminal_ = Terminal::OpenControlling();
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
  if (terminal_) terminal_->Restore(model_);
}

void Screen::WriteAtPrintPosition(std::string_view text) {
  model_.WriteAtPrintPosition(text);
  if (terminal_ && terminal_->lineMode()) terminal_->Teletype(text);
  Render();
}

void Screen::Refresh() {
  if (pending_ && Clock::now() - lastRender_ >= kFrame) Render();
}

void Screen::RenderSoon() {
  pending_ = true;
  Refresh();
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
