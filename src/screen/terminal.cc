#include "screen/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>

#include "platform/system_calls.h"

namespace talmero {
namespace {

constexpr unsigned char kBell = 7;
constexpr unsigned char kBackspace = 8;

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

}  // namespace

std::unique_ptr<Terminal> Terminal::OpenControlling() {
  const int descriptor = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<Terminal> terminal(new Terminal(descriptor));
  terminal->Setup();
  return terminal;
}

Terminal::Terminal(int descriptor) : descriptor_(descriptor), glyphs_(nl_langinfo(CODESET)) {}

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
  }
  Measure();
  EnterMode();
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
  // A teletype's LF only moves down; the terminal must not add a CR to it.
  if (lineMode_ && haveModes_) {
    termios modes = found_;
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    ::tcsetattr(descriptor_, TCSADRAIN, &modes);
  }
}

void Terminal::Put(const char* capability) {
  if (capability == nullptr) return;
  tputsTarget = &out_;
  tputs(capability, 1, PutToTarget);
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

void Terminal::Show(ScreenModel& model) {
  if (lineMode_) {
    model.TakeScrolls();
    model.TakeBells();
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
  for (int bells = model.TakeBells(); bells > 0; --bells) Put(bell_);
  for (int row = 1; row <= shownRows_; ++row) SendRow(model, row);
  if (model.cursorVisible() != cursorShown_) {
    Put(model.cursorVisible() ? showCursor_ : hideCursor_);
    cursorShown_ = model.cursorVisible();
  }
  // A hidden cursor may stay wherever the last update left it.
  if (model.cursorVisible()) MoveTo(model.cursor());
  Send();
}

void Terminal::Teletype(std::string_view bytes) {
  if (bytes.empty()) return;
  atLineStart_ = bytes.back() == '\n';
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n' || byte == kBackspace) {
      out_ += c;
    } else if (byte == kBell) {
      if (bell_ != nullptr) {
        Put(bell_);
      } else {
        out_ += c;
      }
    } else {
      out_ += glyphs_[byte];  // what the teletype shows for every other byte
    }
  }
  Send();
}

void Terminal::GiveBack(const ScreenModel& model, bool atCursor) {
  if (!lineMode_) {
    if (scrollRegion_ != nullptr && regionBottom_ != 0 && regionBottom_ != lines_) {
      // Resetting the region moves the cursor on many terminals: position it afterwards.
      Put(tiparm(scrollRegion_, 0, lines_ - 1));
      regionBottom_ = 0;
      atKnown_ = false;
    }
    Position to = model.cursor();
    if (!atCursor) {
      int lastText = 0;
      for (int row = 1; row <= ScreenModel::kRows; ++row) {
        if (model.RowText(row).find_first_not_of(' ') != std::string::npos) lastText = row;
      }
      to = Position{std::min(lastText + 1, shownRows_), 1};
    }
    atKnown_ = false;
    MoveTo(to);
  } else if (!atLineStart_) {
    out_ += "\r\n";
    atLineStart_ = true;
  }
  Put(showCursor_);
  cursorShown_ = true;
  Send();
  if (haveModes_) ::tcsetattr(descriptor_, TCSADRAIN, &found_);
}

void Terminal::TakeAgain() {
  Measure();
  EnterMode();
  cursorShown_ = true;  // the next Show hides it again
}

void Terminal::Send() {
  WriteAll(RealSystemCalls(), descriptor_, out_);
  out_.clear();
}

}  // namespace talmero
