#include "process/run_command.h"

#include <poll.h>
#include <sys/auxv.h>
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

#include "errors/dos_error.h"
#include "system/interpreter_channel.h"
#include "system/run_ending.h"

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

// The interpreter's host path; a missing interpreter is "file not found", also when a
// directory on its way is missing.
HostName FindInterpreter(NameResolver& names, const std::string& name) {
  if (name.empty()) {
    throw RunError(ErrorNumber::kFileNotFound, kPlace).Because("No command interpreter named");
  }
  try {
    HostName interpreter = names.Resolve(name, kPlace);
    if (interpreter.exists && !interpreter.isDirectory) return interpreter;
  } catch (const RunError& error) {
    if (error.number() != ErrorNumber::kPathNotFound) throw;
  }
  throw RunError(ErrorNumber::kFileNotFound, kPlace, ENOENT);
}

// The interpreter while it runs, with its output to read. However the wait for it ends, it is
// reaped before the program goes on: a run that ends by a signal passes the signal on and
// gives it two seconds to end, and anything else that cuts the wait short kills it.
class Child {
 public:
  Child(SystemCalls& calls, ChildProcess process) : calls_(calls), process_(process) {}
  ~Child() {
    CloseOutput();
    if (process_.pid > 0) EndWithin(SIGKILL, std::chrono::seconds(0));
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int output() const { return process_.output; }
  int channel() const { return process_.channel; }
  void CloseOutput() {
    for (int* pipe : {&process_.output, &process_.channel}) {
      if (*pipe >= 0) calls_.Close(*pipe);
      *pipe = -1;
    }
  }

  // Waits for its end and returns its wait status. A child that cannot be waited for (ECHILD)
  // may have ended in any way: that is a failure, never an exit status.
  int Wait(Console& console, const std::string& interpreter) {
    int status = 0;
    if (RetryInterrupted([&] { return calls_.WaitProcess(process_.pid, &status, 0); },
                         [&] { console.BeforeBlocking(); }) < 0) {
      throw RunErrorFromErrno(errno, kPlace).About("wait for", interpreter);
    }
    process_.pid = -1;
    return status;
  }

  void PassOn(int signal) {
    CloseOutput();
    EndWithin(signal, kGrace);
  }

 private:
  static constexpr std::chrono::seconds kGrace{2};

  void EndWithin(int signal, std::chrono::steady_clock::duration grace) {
    calls_.SignalProcess(process_.pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (calls_.WaitProcess(process_.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        calls_.SignalProcess(process_.pid, SIGKILL);
        while (calls_.WaitProcess(process_.pid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      const timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
    process_.pid = -1;
  }

  SystemCalls& calls_;
  ChildProcess process_;
};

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

// Shows everything the interpreter writes until it has closed both of its pipes, and gathers
// what its channel holds. Each wait for it shows what it wrote so far first.
void ReceiveUntilEnd(SystemCalls& calls, Console& console, const Child& child, Received& received) {
  std::array<char, 4096> buffer;
  // A pipe that has ended is left out of the poll (a negative descriptor is ignored).
  std::array<pollfd, 2> pipes{pollfd{child.output(), POLLIN, 0},
                              pollfd{child.channel(), POLLIN, 0}};
  while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
    console.BeforeBlocking();
    RetryInterrupted([&] { return calls.Poll(pipes.data(), pipes.size(), -1); },
                     [&] { console.BeforeBlocking(); });
    for (pollfd& pipe : pipes) {
      if (pipe.fd < 0 || pipe.revents == 0) continue;
      const ssize_t got =
          RetryInterrupted([&] { return calls.Read(pipe.fd, buffer.data(), buffer.size()); },
                           [&] { console.BeforeBlocking(); });
      if (got <= 0) {
        pipe.fd = -1;
        continue;
      }
      const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
      if (&pipe == &pipes[1]) {
        received.channel += bytes;
      } else {
        received.lastLine.Add(bytes);
        console.WriteTeletype(bytes);
      }
    }
  }
}

// Runs the interpreter to its end; returns its exit status, 0 or 1. An interpreter that a
// signal ended did not finish what it was writing, and a shell wrapper tells such an end by
// a status of 128 + the signal (127 for a program it could not run): that is a failure, unless
// the program itself is ending by a signal too (Ctrl-C reaches both), which comes first.
int RunToEnd(SystemCalls& calls, Console& console, const std::string& interpreter,
             const std::string& line, bool withChannel, Received& received) {
  ChildProcess process;
  if (const int failure =
          calls.StartProcess(interpreter, {interpreter, "/C", line}, withChannel, process)) {
    throw RunErrorFromErrno(failure, kPlace).About("run", interpreter);
  }
  Child child(calls, process);
  int status = 0;
  try {
    ReceiveUntilEnd(calls, console, child, received);
    child.CloseOutput();
    status = child.Wait(console, interpreter);
  } catch (const RunEnding& ending) {
    child.PassOn(ending.signal());
    throw;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) <= 1) return WEXITSTATUS(status);
  ending::ThrowIfNoted();
  const std::string how = WIFSIGNALED(status)
                              ? "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                    ::strsignal(WTERMSIG(status)) + ")"
                              : "ended with exit status " + std::to_string(WEXITSTATUS(status));
  throw RunError(ErrorNumber::kInternalError, kPlace)
      .About("run", line)
      .Because("the command interpreter " + how);
}

// What the bundled interpreter's channel told: the names it did not list, and what the host
// said when the command failed.
void TakeChannel(std::string_view bytes, CommandOutcome& outcome) {
  for (interpreter_channel::Record& record : interpreter_channel::ParseRecords(bytes)) {
    std::vector<std::string>& fields = record.fields;
    if (record.kind == interpreter_channel::kUnlisted) {
      outcome.unlisted.push_back({std::move(fields[0]), std::move(fields[1])});
    } else if (record.kind == interpreter_channel::kFailed && outcome.failed) {
      outcome.failed->hostFailure =
          HostFailure{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
    }
  }
}

}  // namespace

std::string BundledInterpreterPath(SystemCalls& calls,
                                   const std::optional<std::string>& ownDirectory) {
  if (!ownDirectory) return "";
  const std::string beside = *ownDirectory + "/talmero-command";
  if (calls.Access(beside, X_OK) == 0) return beside;
  return *ownDirectory + "/../libexec/talmero/talmero-command";
}

std::string CommandInterpreterPath(SystemCalls& calls) {
  if (const char* comspec = std::getenv("COMSPEC")) {
    std::string_view value = comspec;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return BundledInterpreterPath(calls, OwnDirectory(calls));
}

CommandOutcome RunCommand(Console& console, NameResolver& names, std::string_view commandLine) {
  // A cut command would be another command; one with a NUL cannot be handed over whole.
  if (commandLine.size() > kMaxCommandLine || commandLine.find('\0') != std::string_view::npos) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, kPlace)
        .About("run", "a command")
        .Because(commandLine.size() > kMaxCommandLine
                     ? "the command line is longer than 255 characters"
                     : "the command line holds a NUL byte");
  }
  const std::string line(commandLine);
  const std::string interpreterName = CommandInterpreterPath(names.calls());
  // Only the bundled interpreter speaks on a channel of its own.
  const bool withChannel = std::getenv("COMSPEC") == nullptr;
  console.ReleaseScreen();
  std::optional<RunError> failure;
  CommandOutcome outcome;
  try {
    const HostName interpreter = FindInterpreter(names, interpreterName);
    Received received;
    if (const int status =
            RunToEnd(names.calls(), console, interpreter.path, line, withChannel, received)) {
      outcome.failed = FailedCommand{line, status, received.lastLine.Take(), std::nullopt};
    }
    TakeChannel(received.channel, outcome);
  } catch (const RunError& error) {
    failure = error;
    failure->About("run", interpreterName);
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
