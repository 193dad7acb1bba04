#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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
  for (int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
  if (options.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  for (const auto& [path, descriptor] : {std::pair{options.stdoutPath, STDOUT_FILENO},
                                         std::pair{options.stderrPath, STDERR_FILENO}}) {
    if (path.empty()) continue;
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, descriptor) < 0) ::_exit(126);
    ::close(out);
  }
  ExecInChild(arguments, environment);
}

// The emulator and what the run has seen so far.
struct Emulator {
  VTerm* terminal;
  VTermScreen* screen;
  int rows;
  int columns;
};

std::vector<std::string> ReadRows(const Emulator& emulator) {
  std::vector<std::string> rows;
  for (int row = 0; row < emulator.rows; ++row) {
    std::string text;
    for (int column = 0; column < emulator.columns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(emulator.screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(text, cell.chars[i]);
      }
    }
    rows.push_back(text);
  }
  return rows;
}

bool Shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

PtyMoment MomentOf(const Emulator& emulator, pid_t child, int master, const PtyScreen& result) {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator.terminal), &cursor);
  VTerm* terminal = emulator.terminal;
  return PtyMoment{child,
                   master,
                   ReadRows(emulator),
                   result.cursorVisible,
                   cursor.row + 1,
                   [terminal](std::string_view bytes) {
                     vterm_input_write(terminal, bytes.data(), bytes.size());
                   },
                   [master](int rows, int columns) {
                     winsize size{};
                     size.ws_row = static_cast<unsigned short>(rows);
                     size.ws_col = static_cast<unsigned short>(columns);
                     ::ioctl(master, TIOCSWINSZ, &size);
                   }};
}

// The texts that the options wait for, each with what to do when it appears.
std::vector<WhenShown> Watches(const PtyOptions& options, PtyScreen& result) {
  std::vector<WhenShown> watches = options.whenShown;
  if (!options.snapshotWhenShown.empty()) {
    watches.push_back({options.snapshotWhenShown, [&result](const PtyMoment& moment) {
                         result.snapshot = moment.rows;
                         result.snapshotTaken = true;
                       }});
  }
  if (!options.terminateWhenShown.empty()) {
    const int signal = options.signal;
    watches.push_back({options.terminateWhenShown,
                       [signal](const PtyMoment& moment) { ::kill(moment.child, signal); }});
  }
  return watches;
}

// Feeds the emulator; while a text is awaited, in pieces that end before each escape
// sequence, so that the screen is looked at between two of the program's updates.
void Feed(const Emulator& emulator, std::string_view bytes, std::vector<WhenShown>& watches,
          pid_t child, int master, PtyScreen& result) {
  while (!bytes.empty()) {
    size_t piece = bytes.size();
    if (!watches.empty()) {
      const size_t escape = bytes.find('\x1b', 1);
      if (escape != std::string_view::npos) piece = escape;
    }
    vterm_input_write(emulator.terminal, bytes.data(), piece);
    bytes.remove_prefix(piece);
    if (watches.empty()) continue;
    const PtyMoment moment = MomentOf(emulator, child, master, result);
    for (auto it = watches.begin(); it != watches.end();) {
      if (!Shows(moment.rows, it->text)) {
        ++it;
        continue;
      }
      const auto action = it->action;
      it = watches.erase(it);
      action(moment);
    }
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
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) StartChild(arguments, options, environment);

  Emulator emulator{vterm_new(options.rows, options.columns), nullptr, options.rows,
                    options.columns};
  vterm_set_utf8(emulator.terminal, options.utf8 ? 1 : 0);
  emulator.screen = vterm_obtain_screen(emulator.terminal);
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = SetTermProp;
  vterm_screen_set_callbacks(emulator.screen, &callbacks, &result);
  vterm_screen_reset(emulator.screen, 1);
  std::vector<WhenShown> watches = Watches(options, result);

  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool exited = false;
  bool signalled = false;
  char buffer[65536];
  for (;;) {
    if (std::chrono::steady_clock::now() - start > kTimeout) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      vterm_free(emulator.terminal);
      ::close(master);
      throw std::runtime_error("the program under the pseudo-terminal did not end");
    }
    if (options.terminateWhen && !signalled && !exited && options.terminateWhen()) {
      ::kill(child, options.signal);
      signalled = true;
    }
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        const std::string_view bytes(buffer, static_cast<size_t>(got));
        result.sent += bytes;
        result.bytesSent += bytes.size();
        Feed(emulator, bytes, watches, child, master, result);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (exited || got == 0 || errno == EIO) {
        if (!exited) exited = ::waitpid(child, &status, 0) == child;
        break;
      }
    }
    if (exited) continue;
    const pid_t changed = ::waitpid(child, &status, WNOHANG | WUNTRACED);
    if (changed != child) continue;
    if (WIFSTOPPED(status)) {
      // Read what it sent before it stopped, then let the test look and continue it.
      while (::poll(&ready, 1, 50) > 0) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        const std::string_view bytes(buffer, static_cast<size_t>(got));
        result.sent += bytes;
        result.bytesSent += bytes.size();
        Feed(emulator, bytes, watches, child, master, result);
      }
      if (options.whenStopped) {
        options.whenStopped(MomentOf(emulator, child, master, result));
      } else {
        ::kill(child, SIGCONT);
      }
      continue;
    }
    exited = true;
  }
  ::close(master);

  result.rows = ReadRows(emulator);
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator.terminal), &cursor);
  result.cursorRow = cursor.row + 1;
  result.cursorColumn = cursor.col + 1;
  vterm_free(emulator.terminal);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace talmero::testing
