#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/child_process.h"
#include "support/screen_rows.h"


namespace talmero::testing {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr auto kTimeout = std::chrono::seconds(60);

void AppendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

int SetTermProp(VTermProp property, VTermValue* value, void* user) {
  if (property == VTERM_PROP_CURSORVISIBLE)
    static_cast<PtyScreen*>(user)->cursorVisible = value->boolean;
  return 1;
}

[[noreturn]] void StartChild(const std::vector<std::string>& arguments, const PtyOptions& options,
                             const std::vector<std::string>& environment) {
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    ::_exit(126);
  }
  if (options.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (!options.stdoutPath.empty()) {
    const int out = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
    ::close(out);
  }
  ExecInChild(arguments, environment);
}

std::array<std::string, kRows> ReadRows(VTermScreen* screen) {
  std::array<std::string, kRows> rows;
  for (int row = 0; row < kRows; ++row) {
    std::string text;
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(text, cell.chars[i]);
      }
    }
    rows[static_cast<size_t>(row)] = text;
  }
  return rows;
}

bool Shows(const std::array<std::string, kRows>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// Looks at the screen for the texts that the options wait for.
void Watch(VTermScreen* screen, const PtyOptions& options, pid_t child, PtyScreen& result,
           bool& terminated) {
  const bool wantSnapshot = !options.snapshotWhenShown.empty() && !result.snapshotTaken;
  const bool wantTerminate = !options.terminateWhenShown.empty() && !terminated;
  if (!wantSnapshot && !wantTerminate) return;
  const std::array<std::string, kRows> rows = ReadRows(screen);
  if (wantSnapshot && Shows(rows, options.snapshotWhenShown)) {
    result.snapshot = rows;
    result.snapshotTaken = true;
  }
  if (wantTerminate && Shows(rows, options.terminateWhenShown)) {
    ::kill(child, options.signal);
    terminated = true;
  }
}

// Feeds the emulator; while a snapshot is wanted, in pieces that end before each escape
// sequence, so that the screen is looked at between two of the program's updates.
void Feed(VTerm* terminal, VTermScreen* screen, std::string_view bytes, const PtyOptions& options,
          pid_t child, PtyScreen& result, bool& terminated) {
  while (!bytes.empty()) {
    size_t piece = bytes.size();
    if ((!options.snapshotWhenShown.empty() && !result.snapshotTaken) ||
        (!options.terminateWhenShown.empty() && !terminated)) {
      const size_t escape = bytes.find('\x1b', 1);
      if (escape != std::string_view::npos) piece = escape;
    }
    vterm_input_write(terminal, bytes.data(), piece);
    Watch(screen, options, child, result, terminated);
    bytes.remove_prefix(piece);
  }
}

}  // namespace

std::string PtyScreen::RowTrimmed(int row) const {
  return Trimmed(rows[static_cast<size_t>(row - 1)]);
}

PtyScreen RunUnderPty(const std::vector<std::string>& arguments, const PtyOptions& options) {
  PtyScreen result;
  result.cursorVisible = true;
  // An xterm in UTF-8, unless the options say otherwise.
  std::vector<std::string> wanted = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  wanted.insert(wanted.end(), options.environment.begin(), options.environment.end());
  const std::vector<std::string> environment = ChildEnvironment(wanted);
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) StartChild(arguments, options, environment);

  VTerm* terminal = vterm_new(kRows, kColumns);
  vterm_set_utf8(terminal, 1);
  VTermScreen* screen = vterm_obtain_screen(terminal);
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = SetTermProp;
  vterm_screen_set_callbacks(screen, &callbacks, &result);
  vterm_screen_reset(screen, 1);

  const auto start = std::chrono::steady_clock::now();
  bool terminated = false;
  int status = 0;
  bool exited = false;
  char buffer[65536];
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > kTimeout) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      vterm_free(terminal);
      ::close(master);
      throw std::runtime_error("the program under the pseudo-terminal did not end");
    }
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        Feed(terminal, screen, std::string_view(buffer, static_cast<size_t>(got)), options, child,
             result, terminated);
        result.bytesSent += static_cast<size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (exited || got == 0 || errno == EIO) {
        if (!exited) exited = ::waitpid(child, &status, 0) == child;
        break;
      }
    }
    if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
  }
  ::close(master);

  result.rows = ReadRows(screen);
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
  result.cursorRow = cursor.row + 1;
  result.cursorColumn = cursor.col + 1;
  vterm_free(terminal);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace talmero::testing
