#include "screen/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/system_calls.h"

namespace talmero {
namespace {

constexpr unsigned char kBell = 7;
constexpr unsigned char kBackspace = 8;

// What a dying process writes to give the terminal back; filled at start, used by the
// signal handler, which may only call async-signal-safe functions.
char restoreSequence[256];
size_t restoreLength = 0;
int restoreDescriptor = -1;

void RestoreOnSignal(int signal) {
  if (restoreDescriptor >= 0) {
    WriteAll(RealSystemCalls(), restoreDescriptor,
             std::string_view(restoreSequence, restoreLength));
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RestoreOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const char* Capability(const char* name) {
  char* value = tigetstr(name);
  return (value == nullptr || value == reinterpret_cast<char*>(-1)) ? nullptr : value;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::OpenControlling() {
  const int descriptor = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::unique_ptr<Terminal> terminal(new Terminal(descriptor, utf8));
  if (!terminal->Setup()) return nullptr;
  return terminal;
}

Terminal::Terminal(int descriptor, bool utf8) : descriptor_(descriptor), glyphs_(utf8) {}

Terminal::~Terminal() {
  if (restoreDescriptor == descriptor_) restoreDescriptor = -1;
  ::close(descriptor_);
}

bool Terminal::Setup() {
  int status = 0;
  if (setupterm(nullptr, descriptor_, &status) != 0) {
    lineMode_ = true;
    return true;
  }
  cursorAddress_ = Capability("cup");
  scrollRegion_ = Capability("csr");
  scrollForward_ = Capability("ind");
  hideCursor_ = Capability("civis");
  showCursor_ = Capability("cnorm");
  clear_ = Capability("clear");
  bell_ = Capability("bel");
  const int terminalLines = tigetnum("lines");
  if (terminalLines > 0) lines_ = terminalLines;
  lineMode_ = cursorAddress_ == nullptr;

  std::string restore;
  if (scrollRegion_ != nullptr) restore += tiparm(scrollRegion_, 0, lines_ - 1);
  if (showCursor_ != nullptr) restore += showCursor_;
  if (restore.size() < sizeof(restoreSequence)) {
    std::memcpy(restoreSequence, restore.data(), restore.size());
    restoreLength = restore.size();
    restoreDescriptor = descriptor_;
    InstallSignalHandlers();
  }
  return true;
}

void Terminal::MoveTo(Position position) {
  if (atKnown_ && at_ == position) return;
  if (atKnown_ && at_.row == position.row && position.column == 1) {
    out_ += '\r';
  } else {
    out_ += tiparm(cursorAddress_, position.row - 1, position.column - 1);
  }
  at_ = position;
  atKnown_ = true;
}

void Terminal::SendScroll(int bottomRow) {
  if (scrollRegion_ == nullptr) return;  // the row comparison repaints what moved
  if (regionBottom_ != bottomRow) {
    out_ += tiparm(scrollRegion_, 0, bottomRow - 1);
    regionBottom_ = bottomRow;
    atKnown_ = false;
  }
  MoveTo(Position{bottomRow, 1});
  out_ += scrollForward_ != nullptr ? scrollForward_ : "\n";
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
  if (lineMode_) return;
  if (!painted_) {
    painted_ = true;
    atKnown_ = false;
    if (clear_ != nullptr) {
      out_ += clear_;
      for (auto& row : shown_) row.fill(ScreenModel::kBlank);
    } else {
      for (auto& row : shown_) row.fill(Cell{0, 0});  // unknown: every cell gets painted
    }
  }
  for (const Scroll& scroll : model.TakeScrolls()) SendScroll(scroll.bottomRow);
  for (int bells = model.TakeBells(); bells > 0 && bell_ != nullptr; --bells) out_ += bell_;
  for (int row = 1; row <= ScreenModel::kRows; ++row) SendRow(model, row);
  if (model.cursorVisible() != cursorShown_) {
    const char* change = model.cursorVisible() ? showCursor_ : hideCursor_;
    if (change != nullptr) out_ += change;
    cursorShown_ = model.cursorVisible();
  }
  // A hidden cursor may stay wherever the last update left it.
  if (model.cursorVisible()) MoveTo(model.cursor());
  Send();
}

void Terminal::Teletype(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n') {
      out_ += c;
    } else if (byte != kBell && byte != kBackspace) {
      out_ += glyphs_[byte];  // what the teletype shows for every other byte
    }
  }
  Send();
}

void Terminal::Restore(const ScreenModel& model) {
  if (!lineMode_) {
    if (scrollRegion_ != nullptr && regionBottom_ != 0 && regionBottom_ != lines_) {
      out_ += tiparm(scrollRegion_, 0, lines_ - 1);
      atKnown_ = false;
    }
    MoveTo(model.cursor());
  }
  if (showCursor_ != nullptr) out_ += showCursor_;
  Send();
}

void Terminal::Send() {
  WriteAll(RealSystemCalls(), descriptor_, out_);
  out_.clear();
}

}  // namespace talmero
