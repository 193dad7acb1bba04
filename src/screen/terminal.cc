#include "screen/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace talmero {
namespace {

constexpr unsigned char kBell = 7;
constexpr unsigned char kBackspace = 8;
// A teletype drops the lines that come while this much waits for the terminal.
constexpr size_t kLineBacklog = 64 * 1024;

// Where tputs hands its characters: the output of the terminal that is sending.
std::string* tputsTarget = nullptr;

int PutToTarget(int c) {
  tputsTarget->push_back(static_cast<char>(c));
  return c;
}

const char* Capability(const char* name) {
  char* value = tigetstr(name);
  return (value == nullptr || value == reinterpret_cast<char*>(-1)) ? nullptr : value;
}

// The capability without its padding delays (`$<5>`, `$<2*>`); a mandatory one (`$<5/>`) stays
// for tputs to honour.
std::string WithoutPadding(const char* capability) {
  std::string text;
  for (const char* at = capability; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const size_t length = std::strspn(at + 2, "0123456789.*/");
      const std::string_view delay(at + 2, length);
      if (at[2 + length] == '>' && delay.find('/') == std::string_view::npos) {
        at += 2 + length;
        continue;
      }
    }
    text += *at;
  }
  return text;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::OpenControlling(TerminalOutput::WriteCall write) {
  const int descriptor = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<Terminal> terminal(new Terminal(descriptor, write));
  terminal->Setup();
  return terminal;
}

Terminal::Terminal(int descriptor, TerminalOutput::WriteCall write)
    : descriptor_(descriptor), output_(descriptor, write), glyphs_(nl_langinfo(CODESET)) {}

Terminal::~Terminal() { ::close(descriptor_); }

void Terminal::Setup() {
  haveModes_ = ::tcgetattr(descriptor_, &found_) == 0;
  int status = 0;
  if (setupterm(nullptr, descriptor_, &status) == 0) {
    cursorAddress_ = Capability("cup");
    scrollRegion_ = Capability("csr");
    scrollForward_ = Capability("ind");
    hideCursor_ = Capability("civis");
    showCursor_ = Capability("cnorm");
    clear_ = Capability("clear");
    bell_ = Capability("bel");
    canPosition_ = cursorAddress_ != nullptr;
    noPadding_ = tigetflag("xon") > 0;
  }
  Measure();
  TakeIfForeground();
}

void Terminal::Measure() {
  winsize size{};
  int width = 0;
  if (::ioctl(descriptor_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    lines_ = size.ws_row;
    width = size.ws_col;
  } else if (canPosition_) {
    lines_ = tigetnum("lines");
    width = tigetnum("cols");
  }
  lineMode_ = !canPosition_ || width < ScreenModel::kColumns || lines_ < ScreenModel::kRows - 1;
  shownRows_ = std::min(lines_, ScreenModel::kRows);
  painted_ = false;
  regionBottom_ = 0;
  atKnown_ = false;
}

void Terminal::EnterMode() {
  // A teletype's LF only moves down; the terminal must not add a CR to it. Bytes already sent
  // were converted as they were written, so the change need not wait for them.
  if (lineMode_ && haveModes_) {
    termios modes = found_;
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    ::tcsetattr(descriptor_, TCSANOW, &modes);
  }
}

bool Terminal::InForeground() const { return ::tcgetpgrp(descriptor_) == ::getpgrp(); }

// Takes the terminal if the program is its foreground job (checked each time a frame is due,
// since `fg` sends a running job no signal); true when it is.
bool Terminal::TakeIfForeground() {
  if (forGood_) return false;
  inBackground_ = !InForeground();
  if (inBackground_) return false;
  if (given_) {
    given_ = false;
    repaintDue_ = false;  // measured anew here
    Measure();
    EnterMode();
    cursorShown_ = true;  // as a shell leaves it; the first frame hides it
  }
  return true;
}

void Terminal::HoldBack(ScreenModel& model) {
  model.TakeScrolls();  // the row comparison repaints what they moved
  // One bell for the frames not shown: the terminal gets the newest screen, not a replay.
  heldBells_ = std::min(heldBells_ + model.TakeBells(), 1);
}

void Terminal::Put(const char* capability) {
  if (capability == nullptr) return;
  tputsTarget = &out_;
  if (noPadding_) {
    tputs(WithoutPadding(capability).c_str(), 1, PutToTarget);
  } else {
    tputs(capability, 1, PutToTarget);
  }
  tputsTarget = nullptr;
}

void Terminal::MoveTo(Position position) {
  position.row = std::min(position.row, shownRows_);
  if (atKnown_ && at_ == position) return;
  if (atKnown_ && at_.row == position.row && position.column == 1) {
    out_ += '\r';
  } else {
    Put(tiparm(cursorAddress_, position.row - 1, position.column - 1));
  }
  at_ = position;
  atKnown_ = true;
}

void Terminal::SendScroll(int bottomRow) {
  bottomRow = std::min(bottomRow, shownRows_);
  if (scrollRegion_ == nullptr) return;  // the row comparison repaints what moved
  if (regionBottom_ != bottomRow) {
    Put(tiparm(scrollRegion_, 0, bottomRow - 1));
    regionBottom_ = bottomRow;
    atKnown_ = false;
  }
  MoveTo(Position{bottomRow, 1});
  if (scrollForward_ != nullptr) {
    Put(scrollForward_);
  } else {
    out_ += '\n';
  }
  std::move(shown_.begin() + 1, shown_.begin() + bottomRow, shown_.begin());
  shown_[bottomRow - 1].fill(ScreenModel::kBlank);
}

void Terminal::SendRow(const ScreenModel& model, int row) {
  const auto& want = model.Row(row);
  auto& have = shown_[row - 1];
  int first = 0;
  while (first < ScreenModel::kColumns && want[first] == have[first]) ++first;
  if (first == ScreenModel::kColumns) return;
  int last = ScreenModel::kColumns - 1;
  while (want[last] == have[last]) --last;
  MoveTo(Position{row, first + 1});
  for (int column = first; column <= last; ++column) {
    out_ += glyphs_[want[column].byte];
    have[column] = want[column];
  }
  at_.column = last + 2;
  // Behind column 80 the terminal's cursor waits to wrap: its position is not to be relied on.
  if (at_.column > ScreenModel::kColumns) atKnown_ = false;
}

bool Terminal::Show(ScreenModel& model) {
  if (forGood_) {
    HoldBack(model);
    return true;  // nothing is due any more
  }
  output_.Flush();
  if (output_.queued() || !TakeIfForeground()) {
    HoldBack(model);
    frameHeld_ = true;
    return false;
  }
  if (repaintDue_) Remeasure(model);
  Draw(model);
  return true;
}

// The frame due, on a terminal that takes it now.
void Terminal::Draw(ScreenModel& model) {
  frameHeld_ = false;
  if (lineMode_) {
    model.TakeScrolls();
    model.TakeBells();
    if (missedLines_) SendMissedLines(model);
    return;
  }
  if (!painted_) {
    painted_ = true;
    atKnown_ = false;
    model.TakeScrolls();  // the whole screen is painted as it is now
    if (clear_ != nullptr) {
      Put(clear_);
      for (auto& row : shown_) row.fill(ScreenModel::kBlank);
    } else {
      for (auto& row : shown_) row.fill(Cell{0, 0});  // unknown: every cell gets painted
    }
  }
  for (const Scroll& scroll : model.TakeScrolls()) SendScroll(scroll.bottomRow);
  for (int bells = heldBells_ + model.TakeBells(); bells > 0; --bells) Put(bell_);
  heldBells_ = 0;
  for (int row = 1; row <= shownRows_; ++row) SendRow(model, row);
  if (model.cursorVisible() != cursorShown_) {
    Put(model.cursorVisible() ? showCursor_ : hideCursor_);
    cursorShown_ = model.cursorVisible();
  }
  // A hidden cursor may stay wherever the last update left it.
  if (model.cursorVisible()) MoveTo(model.cursor());
  Send();
}

void Terminal::SendTeletypeByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte == '\r' || byte == '\n' || byte == kBackspace) {
    out_ += c;
  } else if (byte == kBell && bell_ != nullptr) {
    Put(bell_);
  } else if (byte == kBell) {
    out_ += c;
  } else {
    out_ += glyphs_[byte];  // what the teletype shows for every other byte
  }
}

// What a teletype shows of the whole screen: the rows from row 1 to the cursor's row, then its
// own row up to it, so that what comes next continues there; blank rows after the last text
// show nothing and are left out.
void Terminal::PutScreenLines(const ScreenModel& model) {
  missedLines_ = false;
  linesDropped_ = false;
  dropping_ = false;
  const Position cursor = model.cursor();
  int lastText = 0;
  for (int row = 1; row <= cursor.row; ++row) {
    if (model.RowText(row).find_first_not_of(' ') != std::string::npos) lastText = row;
  }
  const int lastRow = lastText < cursor.row ? lastText : cursor.row;
  for (int row = 1; row <= lastRow; ++row) {
    std::string text = model.RowText(row);
    if (row == cursor.row) {
      text.resize(static_cast<size_t>(cursor.column - 1));
    } else {
      text.erase(text.find_last_not_of(' ') + 1);
    }
    for (char c : text) out_ += glyphs_[static_cast<unsigned char>(c)];
    if (row != cursor.row) out_ += "\r\n";
  }
  atLineStart_ = lastRow < cursor.row || cursor.column == 1;
}

// The lines that came in the background, as a fresh screen.
void Terminal::SendMissedLines(const ScreenModel& model) {
  PutScreenLines(model);
  Send();
}

void Terminal::Teletype(const ScreenModel& model, std::string_view bytes) {
  if (bytes.empty()) return;
  output_.Flush();
  if (!TakeIfForeground()) {
    missedLines_ = true;
    return;
  }
  if (missedLines_) {
    SendMissedLines(model);  // the model holds these bytes already
    return;
  }
  for (char c : bytes) {
    if (atLineStart_) dropping_ = output_.queuedBytes() + out_.size() > kLineBacklog;
    if (dropping_) {
      linesDropped_ = true;
    } else {
      SendTeletypeByte(c);
    }
    atLineStart_ = c == '\n';
  }
  Send();
}

void Terminal::Send() {
  output_.Send(out_);
  out_.clear();
}

}  // namespace talmero
