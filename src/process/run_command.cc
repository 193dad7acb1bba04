#include "process/run_command.h"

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

#include "errors/dos_error.h"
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
  void CloseOutput() {
    if (process_.output >= 0) calls_.Close(process_.output);
    process_.output = -1;
  }

  // Waits for its end and returns its wait status.
  int Wait(Console& console) {
    int status = 0;
    RetryInterrupted([&] { return calls_.WaitProcess(process_.pid, &status, 0); },
                     [&] { console.BeforeBlocking(); });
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

// Shows everything the interpreter writes until it closes its end of the pipe. Each read
// waits for it: what it wrote so far is shown first.
void ShowOutputUntilEnd(SystemCalls& calls, Console& console, int input, LastLine& lastLine) {
  std::array<char, 4096> buffer;
  for (;;) {
    console.BeforeBlocking();
    const ssize_t got =
        RetryInterrupted([&] { return calls.Read(input, buffer.data(), buffer.size()); },
                         [&] { console.BeforeBlocking(); });
    if (got <= 0) return;
    const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
    lastLine.Add(bytes);
    console.WriteTeletype(bytes);
  }
}

// Runs the interpreter to its end; returns its exit status. An interpreter that a signal ended
// did not finish what it was writing: that is a failure, unless the program itself is ending
// by a signal too (Ctrl-C reaches both), which comes first.
int RunToEnd(SystemCalls& calls, Console& console, const std::string& interpreter,
             const std::string& line, LastLine& lastLine) {
  ChildProcess process;
  if (const int failure = calls.StartProcess(interpreter, {interpreter, "/C", line}, process)) {
    throw RunErrorFromErrno(failure, kPlace).About("run", interpreter);
  }
  Child child(calls, process);
  int status = 0;
  try {
    ShowOutputUntilEnd(calls, console, child.output(), lastLine);
    child.CloseOutput();
    status = child.Wait(console);
  } catch (const RunEnding& ending) {
    child.PassOn(ending.signal());
    throw;
  }
  if (WIFSIGNALED(status)) {
    ending::ThrowIfNoted();
    throw RunError(ErrorNumber::kInternalError, kPlace)
        .About("run", line)
        .Because(std::string("the command interpreter was killed by signal ") +
                 std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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

std::optional<FailedCommand> RunCommand(Console& console, NameResolver& names,
                                        std::string_view commandLine) {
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
  console.ReleaseScreen();
  std::optional<RunError> failure;
  std::optional<FailedCommand> failed;
  try {
    const HostName interpreter = FindInterpreter(names, interpreterName);
    LastLine lastLine;
    if (const int status = RunToEnd(names.calls(), console, interpreter.path, line, lastLine)) {
      failed = FailedCommand{line, status, lastLine.Take()};
    }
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
  return failed;
}

}  // namespace talmero
