#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/child_process.h"
#include "support/pty_flow.h"
#include "support/screen_rows.h"

namespace talmero::testing {
namespace {

// Bounds the whole run, not a silence: output from the program does not extend it.
constexpr auto kTimeout = std::chrono::seconds(60);

// The point's low bits go six at a time into continuation bytes, the rest into the lead byte:
// U+2502 becomes E2 94 82.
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

// `user` is the PtyScreen registered in RunUnderPty, so the cursor's visibility is current
// whenever a moment is taken during the run.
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
  if (options.outputToBrokenPipe) {
    std::array<int, 2> ends{-1, -1};
    if (::pipe(ends.data()) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0 ||
        ::dup2(ends[1], STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::close(ends[0]);
    ::close(ends[1]);
  }
  for (int descriptor : options.closedDescriptors) ::close(descriptor);
  if (options.inProcess) {
    for (const std::string& entry : environment) ::putenv(::strdup(entry.c_str()));
    if (std::find_if(environment.begin(), environment.end(), [](const std::string& entry) {
          return entry.starts_with("COMSPEC=");
        }) == environment.end()) {
      ::unsetenv("COMSPEC");
    }
    ::_exit(options.inProcess());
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

// An empty cell becomes a blank, so each column leaves something in the string. A character beyond
// ASCII takes several bytes, so a byte offset in a row is then no longer its column.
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
      // A cell holds a base character and its combining marks; a zero ends the list unless the
      // cell is full.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(text, cell.chars[i]);
      }
    }
    rows.push_back(text);
  }
  return rows;
}

// Looks within single rows: a text that wraps onto the next row is not found.
bool Shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// How the run's reader reads the terminal.
enum class Reading { kAll, kStalled, kSlow, kPaused };

// The rows and the cursor are copies, but the functions act on the live terminal, master and
// `reading`, so a moment must not be used after its run has ended.
PtyMoment MomentOf(const Emulator& emulator, pid_t program, int master, const PtyScreen& result,
                   Reading& reading) {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator.terminal), &cursor);
  VTerm* terminal = emulator.terminal;
  return PtyMoment{program,
                   master,
                   ReadRows(emulator),
                   result.cursorVisible,
                   cursor.row + 1,
                   [terminal](std::string_view bytes) {
                     // Goes straight to the emulator, so these bytes do not count in `sent` or
                     // `bytesSent`.
                     vterm_input_write(terminal, bytes.data(), bytes.size());
                   },
                   [master](int rows, int columns) {
                     winsize size{};
                     size.ws_row = static_cast<unsigned short>(rows);
                     size.ws_col = static_cast<unsigned short>(columns);
                     ::ioctl(master, TIOCSWINSZ, &size);
                   },
                   [master, &reading] {
                     reading = Reading::kStalled;
                     FillOutputBuffer(master);
                   },
                   [master, &reading] {
                     reading = Reading::kSlow;
                     FillOutputBuffer(master);
                   },
                   [master, &reading] {
                     reading = Reading::kPaused;
                     PauseOutput(master);
                   }};
}

// The texts that the options wait for, each with what to do when it appears.
std::vector<WhenShown> Watches(const PtyOptions& options, PtyScreen& result) {
  // The order matters when several texts appear at once: the test's own actions run first, then
  // the snapshot is taken, then the signal is sent.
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

// One run under the pseudo-terminal: the emulator, the program, and what has been seen.
class PtyRun {
 public:
  // Keeps references to the options, the result and the emulator, which must outlive the run.
  PtyRun(const PtyOptions& options, PtyScreen& result, const Emulator& emulator, pid_t child,
         pid_t program, int master)
      : options_(options),
        result_(result),
        emulator_(emulator),
        child_(child),
        program_(program),
        master_(master),
        watches_(Watches(options, result)) {}

  // Runs until the program has ended and everything it sent is read; returns its wait status.
  int Finish();

 private:
  PtyMoment Moment() { return MomentOf(emulator_, program_, master_, result_, reading_); }
  void Feed(std::string_view bytes);
  void ReadAvailable();
  void OnStop();

  const PtyOptions& options_;
  PtyScreen& result_;
  const Emulator& emulator_;
  pid_t child_;    // the one this process waits for: the program, or the shell that runs it
  pid_t program_;  // the program itself
  int master_;
  // The texts still awaited; Feed removes each one as it fires.
  std::vector<WhenShown> watches_;
  Reading reading_ = Reading::kAll;
};

// Feeds the emulator; while a text is awaited, in pieces that end before each escape
// sequence, so that the screen is looked at between two of the program's updates.
void PtyRun::Feed(std::string_view bytes) {
  result_.sent += bytes;
  result_.bytesSent += bytes.size();
  while (!bytes.empty()) {
    size_t piece = bytes.size();
    if (!watches_.empty()) {
      // The search starts at 1, since a piece that begins with an escape would otherwise be empty
      // and the loop would never advance. "ab", ESC, "[2Jcd" is fed as "ab" and then the rest.
      const size_t escape = bytes.find('\x1b', 1);
      if (escape != std::string_view::npos) piece = escape;
    }
    vterm_input_write(emulator_.terminal, bytes.data(), piece);
    bytes.remove_prefix(piece);
    if (watches_.empty()) continue;
    // Taken once for each piece: all texts are looked for in these same rows, even if an earlier
    // action draws over the screen.
    const PtyMoment moment = Moment();
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (!Shows(moment.rows, it->text)) {
        ++it;
        continue;
      }
      // Copied because the erase destroys the entry, and erased before it runs, so that it fires
      // only once.
      const auto action = it->action;
      it = watches_.erase(it);
      action(moment);
    }
  }
}

// Reads what the program sent before it stopped, then lets the test look and continue it.
void PtyRun::OnStop() {
  char buffer[65536];
  pollfd ready{master_, POLLIN, 0};
  // Ends after 50 ms without output. The mode is checked each time because Feed may run an action
  // that stalls, slows or pauses the terminal.
  while (reading_ == Reading::kAll && ::poll(&ready, 1, 50) > 0) {
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    Feed(std::string_view(buffer, static_cast<size_t>(got)));
  }
  if (options_.whenStopped) {
    options_.whenStopped(Moment());
  } else {
    ::kill(program_, SIGCONT);
  }
}

// Each turn checks the time limit, then the test's conditions, then the terminal, and looks for a
// change of the child's state only when no output was read. The child's end does not end the loop:
// it goes on until the master reports that the slave side is closed, so that the last output is
// not lost.
int PtyRun::Finish() {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool exited = false;
  bool signalled = false;
  bool broughtForward = false;
  bool sawStop = false;
  char buffer[65536];
  for (;;) {
    // As a job, the program and its shell are two processes, so both are killed; only the direct
    // child can be waited for.
    if (std::chrono::steady_clock::now() - start > kTimeout) {
      ::kill(program_, SIGKILL);
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      throw std::runtime_error("the program under the pseudo-terminal did not end");
    }
    if (options_.terminateWhen && !signalled && !exited && options_.terminateWhen()) {
      ::kill(program_, options_.signal);
      signalled = true;
    }
    if (options_.foregroundWhen && !broughtForward && !exited &&
        options_.foregroundWhen(program_)) {
      ::kill(child_, SIGUSR1);  // the shell's `fg`
      broughtForward = true;
    }
    pollfd ready{master_, POLLIN, 0};
    // A stalled terminal is not read until the program has ended, a slow one read slowly.
    if (reading_ != Reading::kAll && exited) {
      if (reading_ == Reading::kPaused && ::write(master_, "\x11", 1) != 1) {  // Ctrl-Q
        throw std::runtime_error("cannot resume the terminal's output");
      }
      // From here on the held-back output is read at full speed.
      reading_ = Reading::kAll;
    }
    const bool slow = reading_ == Reading::kSlow;
    if (slow) {
      ::usleep(100000);
      // A slow reader always finds something to read: the end is looked for each time.
      if (::waitpid(child_, &status, WNOHANG) == child_) exited = true;
    }
    // A stalled terminal is polled with no descriptors, so its bytes stay unread and the call
    // merely waits 20 ms. A slow one has already slept above and does not wait again.
    if (::poll(&ready, reading_ == Reading::kStalled ? 0 : 1, slow ? 0 : 20) > 0) {
      // 32 bytes after each sleep of 100 ms make at most about 320 bytes a second.
      const ssize_t got = ::read(master_, buffer, slow ? 32 : sizeof buffer);
      if (got > 0) {
        Feed(std::string_view(buffer, static_cast<size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Linux reports EIO on the master once no process holds the slave open. That can be seen
      // before the child's end is, so its status is then waited for.
      if (exited || got == 0 || errno == EIO) {
        if (!exited) exited = ::waitpid(child_, &status, 0) == child_;
        break;
      }
    }
    if (exited) continue;
    if (program_ != child_) {  // a job: its shell does not report its stops
      const bool stopped = IsStopped(program_);
      // Only the change from running to stopped counts: a program found stopped in three turns
      // running gets one OnStop.
      if (stopped && !sawStop) OnStop();
      sawStop = stopped;
    }
    // WUNTRACED reports a stop of the direct child as well as its end; WNOHANG keeps the loop
    // reading meanwhile.
    const pid_t changed = ::waitpid(child_, &status, WNOHANG | WUNTRACED);
    if (changed != child_) continue;
    if (WIFSTOPPED(status)) {
      OnStop();
      continue;
    }
    exited = true;
  }
  return status;
}

}  // namespace

// `row` must lie between 1 and the number of rows, as the index is not checked: row 1 reads
// rows[0].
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
  std::array<int, 2> pidPipe{-1, -1};
  if (::pipe2(pidPipe.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    ::close(pidPipe[0]);
    if (options.start == JobStart::kSessionLeader) StartChild(arguments, options, environment);
    RunAsShellJob(options.start, pidPipe[1], [&] { StartChild(arguments, options, environment); });
  }
  ::close(pidPipe[1]);
  pid_t program = child;
  if (options.start != JobStart::kSessionLeader &&
      ::read(pidPipe[0], &program, sizeof program) != sizeof program) {
    program = child;  // the shell failed: its exit status says so
  }
  ::close(pidPipe[0]);

  Emulator emulator{vterm_new(options.rows, options.columns), nullptr, options.rows,
                    options.columns};
  vterm_set_utf8(emulator.terminal, options.utf8 ? 1 : 0);
  emulator.screen = vterm_obtain_screen(emulator.terminal);
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = SetTermProp;
  vterm_screen_set_callbacks(emulator.screen, &callbacks, &result);
  vterm_screen_reset(emulator.screen, 1);

  int status = 0;
  try {
    status = PtyRun(options, result, emulator, child, program, master).Finish();
  } catch (...) {
    vterm_free(emulator.terminal);
    ::close(master);
    throw;
  }
  termios modes{};
  result.addsCrToLf = ::tcgetattr(master, &modes) == 0 && (modes.c_oflag & ONLCR) != 0;
  ::close(master);

  result.rows = ReadRows(emulator);
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator.terminal), &cursor);
  result.cursorRow = cursor.row + 1;
  result.cursorColumn = cursor.col + 1;
  // A line feed on the last row: the whole terminal scrolls one row, unless a scroll region
  // was left behind.
  const std::string down = "\x1b[" + std::to_string(options.rows) + ";1H\n";
  vterm_input_write(emulator.terminal, down.data(), down.size());
  const std::vector<std::string> scrolled = ReadRows(emulator);
  result.scrollRegionWhole =
      scrolled[0] == result.rows[1] && scrolled.back().find_first_not_of(' ') == std::string::npos;
  vterm_free(emulator.terminal);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace talmero::testing
