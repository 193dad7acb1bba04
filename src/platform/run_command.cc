#include "platform/run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/dos_error.h"

extern char** environ;

namespace talmero {
namespace {

constexpr size_t kMaxCommandLine = 255;
constexpr Place kPlace = Place::kRunCommand;

// The directory of the running program; nothing when it cannot be told. The name it was
// started under serves when /proc is not mounted, as long as it holds a directory.
std::optional<std::string> OwnDirectory() {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  std::string path;
  if (length > 0) {
    path.assign(buffer.data(), static_cast<size_t>(length));
  } else if (const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
    path = started;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The interpreter's host path; a missing interpreter is "file not found", also when a
// directory on its way is missing.
HostName FindInterpreter(HostNames& names, const std::string& name) {
  if (name.empty()) throw RunError(ErrorNumber::kFileNotFound, kPlace);
  try {
    HostName interpreter = names.Resolve(name, kPlace);
    if (interpreter.exists && !interpreter.isDirectory) return interpreter;
  } catch (const RunError& error) {
    if (error.number() != ErrorNumber::kPathNotFound) throw;
  }
  throw RunError(ErrorNumber::kFileNotFound, kPlace);
}

// Starts the interpreter with its output on `output`; returns its pid or raises.
pid_t Spawn(const std::string& interpreter, const std::string& commandLine, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  std::array<char*, 4> arguments = {const_cast<char*>(interpreter.c_str()), const_cast<char*>("/C"),
                                    const_cast<char*>(commandLine.c_str()), nullptr};
  pid_t child = -1;
  const int failure =
      posix_spawn(&child, interpreter.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) throw RunErrorFromErrno(failure, kPlace);
  return child;
}

// Each read waits for the interpreter: what it wrote so far is shown first.
void ShowOutputUntilEnd(Console& console, int input) {
  std::array<char, 4096> buffer;
  for (;;) {
    console.BeforeBlocking();
    const ssize_t got = ::read(input, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    console.Write(std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
}

void WaitFor(Console& console, pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) console.BeforeBlocking();
}

}  // namespace

std::string BundledInterpreterPath(const std::optional<std::string>& ownDirectory) {
  if (!ownDirectory) return "";
  const std::string beside = *ownDirectory + "/talmero-command";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return *ownDirectory + "/../libexec/talmero/talmero-command";
}

std::string CommandInterpreterPath() {
  if (const char* comspec = std::getenv("COMSPEC")) {
    std::string_view value = comspec;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return BundledInterpreterPath(OwnDirectory());
}

void RunCommand(Console& console, HostNames& names, std::string_view commandLine) {
  // A cut command would be another command; one with a NUL cannot be handed over whole.
  if (commandLine.size() > kMaxCommandLine || commandLine.find('\0') != std::string_view::npos) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, kPlace);
  }
  const std::string line(commandLine);
  const std::string interpreterName = CommandInterpreterPath();
  console.Release();
  std::optional<RunError> failure;
  try {
    const HostName interpreter = FindInterpreter(names, interpreterName);
    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) throw RunErrorFromErrno(errno, kPlace);
    pid_t child = -1;
    try {
      child = Spawn(interpreter.path, line, pipe[1]);
    } catch (const RunError&) {
      ::close(pipe[0]);
      ::close(pipe[1]);
      throw;
    }
    ::close(pipe[1]);
    ShowOutputUntilEnd(console, pipe[0]);
    ::close(pipe[0]);
    WaitFor(console, child);
  } catch (const RunError& error) {
    failure = error;
  }
  names.ForgetAll();
  console.Reclaim();
  if (failure) throw *failure;
}

}  // namespace talmero
