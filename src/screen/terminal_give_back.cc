// The terminal handed back to the shell, for a while or at the end, and measured anew after a
// continuation or a resize.
#include <term.h>
#include <termios.h>

#include <algorithm>
#include <string>

#include "screen/terminal.h"

namespace talmero {

void Terminal::GiveBack(ScreenModel& model, bool atCursor, std::string_view causeLine) {
  if (given_) return;
  given_ = true;
  if (!InForeground()) return;  // someone else's now: neither drawn on nor changed
  if (repaintDue_) Remeasure(model);
  output_.Flush();
  if (!output_.queued()) {
    // The last frame is drawn if it was held back, also where the terminal has taken the
    // backlog since: what the terminal got is this object's to know, not the queue's.
    if (lineMode_ && (linesDropped_ || missedLines_)) {
      if (!atLineStart_ && !dropping_) out_ += "\r\n";
      PutScreenLines(model);
    } else if (!lineMode_ && (frameHeld_ || !painted_)) {
      Draw(model);
    }
    SendGiveBack(model, atCursor, causeLine);
    Send();
  }
  if (output_.queued()) SendLastScreenWhole(model, atCursor, causeLine);
  frameHeld_ = false;
  if (haveModes_) ::tcsetattr(descriptor_, TCSANOW, &found_);
}

// The end never waits for the terminal, and the last screen must reach it all the same: what
// it has not read is dropped, stopped output restarted, and the emptied queue gets the last
// screen and the hand-back, or the hand-back alone where that does not fit.
void Terminal::SendLastScreenWhole(const ScreenModel& model, bool atCursor,
                                   std::string_view causeLine) {
  output_.DiscardUnread();
  output_.Restart();
  out_.clear();
  cursorShown_ = false;  // not known after what was dropped
  if (lineMode_) {
    out_ += "\r\n";  // the terminal may have read a line in part
    PutScreenLines(model);
  } else {
    SendRepaint(model);
  }
  SendGiveBack(model, atCursor, causeLine);
  const bool whole = output_.SendWhole(out_);
  out_.clear();
  if (whole) return;
  output_.DiscardUnread();
  regionBottom_ = -1;
  atKnown_ = false;
  atLineStart_ = false;
  cursorShown_ = false;
  SendGiveBack(model, atCursor, causeLine);
  Send();
}

void Terminal::SendGiveBackPosition(const ScreenModel& model, bool atCursor) {
  if (scrollRegion_ != nullptr && regionBottom_ != 0 && regionBottom_ != lines_) {
    // Resetting the region moves the cursor on many terminals: position it afterwards.
    Put(tiparm(scrollRegion_, 0, lines_ - 1));
    regionBottom_ = 0;
    atKnown_ = false;
  }
  if (atCursor) {
    MoveTo(model.cursor());
    return;
  }
  atKnown_ = false;
  int lastText = 0;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (model.RowText(row).find_first_not_of(' ') != std::string::npos) lastText = row;
  }
  // A row of its own below the text: where the terminal's last row holds text, it scrolls.
  const int below = std::min(lastText, shownRows_) + 1;
  if (below <= lines_) {
    Put(tiparm(cursorAddress_, below - 1, 0));
    return;
  }
  Put(tiparm(cursorAddress_, lines_ - 1, 0));
  if (scrollForward_ != nullptr) {
    Put(scrollForward_);
  } else {
    out_ += '\n';
  }
}

// Sent once: where the last frame left the cursor visible at its place, nothing is repeated.
void Terminal::SendGiveBack(const ScreenModel& model, bool atCursor, std::string_view causeLine) {
  if (!lineMode_) {
    SendGiveBackPosition(model, atCursor);
  } else if (!atLineStart_ && !dropping_) {
    out_ += "\r\n";
    atLineStart_ = true;
  }
  if (!cursorShown_) {
    Put(showCursor_);
    cursorShown_ = true;
  }
  if (!causeLine.empty()) SendCauseLine(model, causeLine);
}

void Terminal::SendCauseLine(const ScreenModel& model, std::string_view causeLine) {
  if (!lineMode_) {
    // The terminal's rows below the model's are blank: the screen was cleared when painted.
    const auto blank = [&](int row) {
      return row > shownRows_ || model.RowText(row).find_first_not_of(' ') == std::string::npos;
    };
    const Position cursor = model.cursor();
    int row = std::min(cursor.row, shownRows_);
    if (cursor.column != 1 || !blank(row)) {
      do {
        ++row;
      } while (row <= lines_ && !blank(row));
    }
    if (row <= shownRows_) {
      MoveTo(Position{row, 1});
    } else if (row <= lines_) {
      Put(tiparm(cursorAddress_, row - 1, 0));
    } else {
      Put(tiparm(cursorAddress_, lines_ - 1, 0));
      if (scrollForward_ != nullptr) {
        Put(scrollForward_);
      } else {
        out_ += '\n';
      }
    }
    atKnown_ = false;
  }
  out_ += causeLine;
  out_ += "\r\n";
  atLineStart_ = true;
}

// Every row of the model on a terminal whose state is not known (the region reset first),
// starting with sequences that end any that a discarded backlog left cut.
void Terminal::SendRepaint(const ScreenModel& model) {
  regionBottom_ = -1;
  atKnown_ = false;
  if (scrollRegion_ != nullptr) {
    Put(tiparm(scrollRegion_, 0, lines_ - 1));
    regionBottom_ = 0;
  }
  if (clear_ != nullptr) {
    Put(clear_);
    for (auto& row : shown_) row.fill(ScreenModel::kBlank);
  } else {
    for (auto& row : shown_) row.fill(Cell{0, 0});  // unknown: every cell gets painted
  }
  painted_ = true;
  for (int row = 1; row <= shownRows_; ++row) SendRow(model, row);
}

// The terminal stayed the program's across a continuation or a resize: it is measured anew and
// its modes are set again; a screen that only a teletype now suits is handed over to one (the
// region reset, the cursor shown below the text) and shown again as its lines.
void Terminal::Remeasure(const ScreenModel& model) {
  repaintDue_ = false;
  const bool wasLineMode = lineMode_;
  const bool regionSet = regionBottom_ != 0;
  Measure();
  if (regionSet) regionBottom_ = -1;  // a region set before may still hold
  if (!wasLineMode && lineMode_) {
    SendGiveBackPosition(model, false);
    Put(showCursor_);
    cursorShown_ = true;
    atLineStart_ = true;
    missedLines_ = true;
  }
  if (haveModes_) ::tcsetattr(descriptor_, TCSANOW, &found_);
  EnterMode();
}

}  // namespace talmero
