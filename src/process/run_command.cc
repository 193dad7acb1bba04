#include "process/run_command.h"

#include <poll.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "channel/interpreter_channel.h"
#include "errors/dos_error.h"
#include "names/dos_name.h"
#include "process/whole_listing.h"
#include "system/host_calls.h"
#include "system/signals.h"

namespace talmero {
namespace {

constexpr size_t kMaxCommandLine = 255;
constexpr Place kPlace = Place::kRunCommand;

// The directory of the running program; nothing when it cannot be told. The name it was
// started under serves when /proc is not mounted, as long as it holds a directory.
std::optional<std::string> OwnDirectory(SystemCalls& calls) {
  std::string link;
  const bool linked = calls.ReadLink("/proc/self/exe", link) == 0 && !link.empty();
  std::string path;
  if (linked) {
    path = std::move(link);
  } else if (const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
    path = started;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The interpreter that the environment chose: COMSPEC's value, a DOS name, or the bundled one
// by its host path, which alone speaks on a channel of its own.
struct ChosenInterpreter {
  std::string name;
  bool bundled = false;
};

ChosenInterpreter ChooseInterpreter(SystemCalls& calls) {
  if (const char* comspec = std::getenv("COMSPEC")) {
    std::string_view value = comspec;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return {std::string(value), false};
  }
  return {BundledInterpreterPath(calls, OwnDirectory(calls)), true};
}

// The interpreter's host path; a missing interpreter is "file not found", also when a
// directory on its way is missing. COMSPEC's DOS name is resolved; the bundled one's path is
// the host's already, and one stat tells whether it is there. Its failures are about "run" the
// name.
std::string FindInterpreter(NameResolver& names, const ChosenInterpreter& chosen) {
  const ErrorContext context(kPlace, "run", chosen.name);
  if (chosen.name.empty()) {
    throw RunError(ErrorNumber::kFileNotFound, context, "No command interpreter named");
  }
  if (chosen.bundled) {
    struct stat status;
    if (names.calls().Stat(chosen.name, &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return chosen.name;
    } else if (errno != ENOENT && errno != ENAMETOOLONG && errno != ENOTDIR) {
      throw HostError(errno, kPlace, "look at", chosen.name);
    }
  } else {
    try {
      HostName interpreter = names.Resolve(chosen.name, context);
      if (interpreter.exists && !interpreter.isDirectory) return interpreter.path;
    } catch (const RunError& error) {
      if (error.number() != ErrorNumber::kPathNotFound) throw;
    }
  }
  throw RunError(ErrorNumber::kFileNotFound, context, ENOENT);
}

// The last line a command wrote to the screen, as its output arrives.
class LastLine {
 public:
  void Add(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\r' || c == '\n') {
        if (!current_.empty()) last_ = std::move(current_);
        current_.clear();
      } else if (current_.size() < kMaxCommandLine) {
        current_ += c;
      }
    }
  }
  const std::string& last() const { return current_.empty() ? last_ : current_; }
  std::string Take() { return current_.empty() ? std::move(last_) : std::move(current_); }

 private:
  std::string current_;
  std::string last_;
};

// What arrives on the interpreter's two pipes: its screen output, shown as it comes, and its
// channel to the run, gathered for the report.
struct Received {
  LastLine lastLine;
  std::string channel;
};

// The interpreter while it runs, with its pipes to read. However the wait for it ends, it is
// reaped before the program goes on: a run that ends by a signal passes the signal on and
// gives it two seconds to end, and anything else that cuts the wait short kills it.
class Child {
 public:
  Child(SystemCalls& calls, ChildProcess process)
      : calls_(calls), process_(process), ended_(calls.WatchProcess(process.pid)) {}
  ~Child() {
    ClosePipes();
    if (process_.pid > 0) EndWithin(SIGKILL, std::chrono::seconds(0));
    if (ended_ >= 0) calls_.Close(ended_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Shows everything it writes as it comes, and gathers what its channel holds, until it has
  // ended; then what its pipes still hold is read without waiting, so that a descendant that
  // keeps a pipe open holds nothing up. Returns its wait status. Waits in the one wait for its
  // pipes and its end (a pidfd), or, where the host gives no pidfd, for its pipes and each
  // pause. A child that cannot be waited for (ECHILD) may have ended in any way: that is a
  // failure, never an exit status.
  int ReceiveUntilEnd(Console& console, Received& received, const std::string& interpreter) {
    bool mayHaveEnded = false;
    for (;;) {
      if (mayHaveEnded) {
        if (const std::optional<int> status = Reap(interpreter)) {
          ReceiveWhatIsLeft(console, received);
          return *status;
        }
      }
      // A pipe that has ended is left out of the wait (a negative descriptor is ignored).
      std::array<pollfd, 3> watched{pollfd{process_.output, POLLIN, 0},
                                    pollfd{process_.channel, POLLIN, 0}, pollfd{ended_, POLLIN, 0}};
      const std::optional<std::chrono::milliseconds> pause =
          ended_ < 0 ? std::optional(kRetryPause) : std::nullopt;
      const int ready = WaitFor(calls_, console, watched, pause);
      for (size_t pipe = 0; pipe < 2; ++pipe) {
        if (watched[pipe].revents != 0 && !ReceiveAvailable(console, received, pipe)) {
          ClosePipe(pipe);
        }
      }
      const bool pipesClosed = process_.output < 0 && process_.channel < 0;
      mayHaveEnded = ended_ >= 0 ? watched[2].revents != 0 : ready == 0 || pipesClosed;
    }
  }

  void PassOn(int signal) {
    ClosePipes();
    EndWithin(signal, kGrace);
  }

 private:
  static constexpr std::chrono::seconds kGrace{2};
  // Between two looks at an interpreter that gives no pidfd, while it has its grace.
  static constexpr std::chrono::milliseconds kPause{10};
  // What is read of the pipes once the interpreter has ended: a descendant that goes on
  // writing is not followed.
  static constexpr size_t kLeftOver = size_t{1} << 20;

  int& PipeAt(size_t pipe) { return pipe == 0 ? process_.output : process_.channel; }
  void ClosePipe(size_t pipe) {
    int& descriptor = PipeAt(pipe);
    if (descriptor >= 0) calls_.Close(descriptor);
    descriptor = -1;
  }
  void ClosePipes() {
    ClosePipe(0);
    ClosePipe(1);
  }

  // Reads once what a pipe (0: the screen output, 1: the channel) holds and takes it in: the
  // bytes taken (0 when none wait), nothing at its end. A failed read raises its host error.
  std::optional<size_t> ReceiveAvailable(Console& console, Received& received, size_t pipe) {
    std::array<char, 4096> buffer;
    const int descriptor = PipeAt(pipe);
    const auto catchUp = [&] { CheckPoint(console); };
    const HostCalls host(calls_, catchUp);
    const ssize_t got = host.Read(descriptor, buffer.data(), buffer.size());
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // What could not be read is lost to the screen or the report: no name goes quietly.
    if (got < 0) {
      throw HostError(
          errno, kPlace, "read",
          pipe == 1 ? "the command interpreter's channel" : "the command interpreter's output");
    }
    if (got == 0) return std::nullopt;
    const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
    if (pipe == 1) {
      received.channel += bytes;
    } else {
      received.lastLine.Add(bytes);
      console.WriteTeletype(bytes);
    }
    return bytes.size();
  }

  // What the pipes hold now, up to kLeftOver each; they are closed after it.
  void ReceiveWhatIsLeft(Console& console, Received& received) {
    for (size_t pipe = 0; pipe < 2; ++pipe) {
      for (size_t taken = 0; PipeAt(pipe) >= 0 && taken < kLeftOver;) {
        const std::optional<size_t> got = ReceiveAvailable(console, received, pipe);
        if (!got || *got == 0) break;
        taken += *got;
      }
    }
    ClosePipes();
  }

  // Its wait status once it has ended; nothing while it runs.
  std::optional<int> Reap(const std::string& interpreter) {
    int status = 0;
    const pid_t reaped = HostCalls(calls_).WaitProcess(process_.pid, &status, WNOHANG);
    if (reaped == 0) return std::nullopt;
    process_.pid = -1;  // not waited for again, nor signalled: the pid may be another's now
    if (reaped < 0) throw HostError(errno, kPlace, "wait for", interpreter);
    return status;
  }

  // Passes the signal on and waits for the end, through the one wait in its mode that nothing
  // shortens and that raises nothing (this also runs from the destructor): until the pidfd
  // says so, or, without one, in short pauses. Once `grace` has passed, or should a wait fail,
  // it is killed and reaped at once.
  void EndWithin(int signal, std::chrono::steady_clock::duration grace) {
    calls_.SignalProcess(process_.pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (calls_.WaitProcess(process_.pid, &status, WNOHANG) == 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      std::array<pollfd, 1> end{pollfd{ended_, POLLIN, 0}};
      if (left.count() <= 0 ||
          WaitThroughSignals(calls_, end, ended_ >= 0 ? left : std::min(left, kPause)) < 0) {
        if (signal != SIGKILL) calls_.SignalProcess(process_.pid, SIGKILL);
        HostCalls(calls_).ReapKilled(process_.pid, &status);
        break;
      }
    }
    process_.pid = -1;
  }

  SystemCalls& calls_;
  ChildProcess process_;
  int ended_;  // the pidfd, -1 where the host gives none
};

// Runs the interpreter to its end; returns its wait status.
int RunToEnd(SystemCalls& calls, Console& console, const std::string& interpreter,
             const std::string& line, bool withChannel, Received& received) {
  ChildProcess process;
  if (calls.StartProcess(interpreter, {interpreter, "/C", line}, withChannel, process) != 0) {
    throw HostError(errno, kPlace, "run", interpreter);
  }
  Child child(calls, process);
  try {
    return child.ReceiveUntilEnd(console, received, interpreter);
  } catch (const RunEnding& ending) {
    child.PassOn(ending.signal());
    throw;
  }
}

// The exit status, 0 or 1, of an interpreter that ended with `status`. One that a signal ended
// did not finish what it was writing, and a shell wrapper tells such an end by a status of
// 128 + the signal (127 for a program it could not run): that is a failure, unless the program
// itself is ending by a signal too (Ctrl-C reaches both), which comes first.
int ExitStatusOf(int status, const std::string& line) {
  if (WIFEXITED(status) && WEXITSTATUS(status) <= 1) return WEXITSTATUS(status);
  signals::ThrowIfEnding();
  const std::string how = WIFSIGNALED(status)
                              ? "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                    ::strsignal(WTERMSIG(status)) + ")"
                              : "ended with exit status " + std::to_string(WEXITSTATUS(status));
  throw RunError(ErrorNumber::kInternalError, ErrorContext(kPlace, "run", line),
                 "the command interpreter " + how);
}

// What the bundled interpreter's channel told: the names it did not list, and what the host
// said when the command failed. A record cut short, or one of a kind this run does not know,
// might have held a name: the command failed.
void TakeChannel(std::string_view bytes, const std::string& line, CommandOutcome& outcome) {
  interpreter_channel::Records parsed = interpreter_channel::ParseRecords(bytes);
  if (!parsed.wrong.empty()) {
    throw RunError(ErrorNumber::kInternalError, ErrorContext(kPlace, "run", line),
                   "the command interpreter's channel holds " + std::string(parsed.wrong));
  }
  for (interpreter_channel::Record& record : parsed.records) {
    std::vector<std::string>& fields = record.fields;
    if (record.kind == interpreter_channel::kUnlisted) {
      outcome.unlisted.push_back({std::move(fields[0]), std::move(fields[1])});
    } else if (record.kind == interpreter_channel::kFailed && outcome.failed) {
      outcome.failed->hostFailure =
          HostFailure{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
    }
  }
}

// A listing that the command left under `listing` is whole, or the command failed; a name that
// holds no regular file is left to the open that reads it. A look-up that fails is about "run"
// the interpreter.
void CheckListing(NameResolver& names, std::string_view listing, const std::string& line,
                  const LastLine& lastLine, const std::string& interpreter) {
  const HostName host =
      names.Resolve(UpperAscii(listing), ErrorContext(kPlace, "run", interpreter));
  if (!host.exists || !host.isRegular) return;
  if (IsWholeListing(ReadListingTail(names.calls(), host.path), lastLine.last())) return;
  throw RunError(ErrorNumber::kInternalError, ErrorContext(kPlace, "run", line),
                 "its listing " + host.path + " ends before its closing line");
}

}  // namespace

std::string BundledInterpreterPath(SystemCalls& calls,
                                   const std::optional<std::string>& ownDirectory) {
  if (!ownDirectory) return "";
  const std::string beside = *ownDirectory + "/talmero-command";
  if (calls.Access(beside, X_OK) == 0) return beside;
  return *ownDirectory + "/../libexec/talmero/talmero-command";
}

std::string CommandInterpreterPath(SystemCalls& calls) { return ChooseInterpreter(calls).name; }

CommandOutcome RunCommand(Console& console, NameResolver& names, std::string_view commandLine,
                          CommandEnd end) {
  // A cut command would be another command; one with a NUL cannot be handed over whole.
  if (commandLine.size() > kMaxCommandLine || commandLine.find('\0') != std::string_view::npos) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, ErrorContext(kPlace, "run", "a command"),
                   commandLine.size() > kMaxCommandLine
                       ? "the command line is longer than 255 characters"
                       : "the command line holds a NUL byte");
  }
  const std::string line(commandLine);
  const ChosenInterpreter chosen = ChooseInterpreter(names.calls());
  console.ReleaseScreen();
  std::optional<RunError> failure;
  CommandOutcome outcome;
  try {
    const std::string interpreter = FindInterpreter(names, chosen);
    Received received;
    const int status =
        RunToEnd(names.calls(), console, interpreter, line, chosen.bundled, received);
    names.ForgetAll();  // before the listing is looked up
    if (end.examined) {
      const int exitStatus = ExitStatusOf(status, line);
      if (!end.listing.empty()) {
        CheckListing(names, end.listing, line, received.lastLine, chosen.name);
      }
      if (exitStatus != 0) {
        outcome.failed = FailedCommand{line, exitStatus, received.lastLine.Take(), std::nullopt};
      }
      TakeChannel(received.channel, line, outcome);
    }
  } catch (const RunError& error) {
    failure = error;
  } catch (const RunEnding&) {
    names.ForgetAll();
    throw;
  }
  names.ForgetAll();
  console.ReclaimScreen();
  if (failure) throw *failure;
  return outcome;
}

}  // namespace talmero
