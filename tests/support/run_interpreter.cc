#include "support/run_interpreter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace talmero::testing {

InterpreterResult RunInterpreter(const std::string& line, const std::string& directory,
                                 Channel channel) {
  TempDir capture;
  const std::string outPath = capture / "out";
  const std::string errPath = capture / "err";
  const std::string channelPath = capture / "channel";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (channel == Channel::kFile) {
    posix_spawn_file_actions_addopen(&actions, 3, channelPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, 3, "/dev/null", O_RDONLY, 0);
    if (channel == Channel::kClosed) posix_spawn_file_actions_addclose(&actions, 3);
  }
  const char* argv[] = {TALMERO_COMMAND, "/C", line.c_str(), nullptr};
  pid_t child = -1;
  const int failure =
      posix_spawn(&child, TALMERO_COMMAND, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) throw std::runtime_error("cannot start the interpreter");
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outPath), ReadFile(errPath),
          channel == Channel::kFile ? ReadFile(channelPath) : ""};
}

namespace {

std::string Contents(int descriptor) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread leaves the descriptor's own offset alone, so a command that writes on after Out() or
    // Err() continues where it stopped.
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, at);
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

}  // namespace

CapturedOutput::CapturedOutput() : out_(::memfd_create("out", 0)), err_(::memfd_create("err", 0)) {}

CapturedOutput::~CapturedOutput() {
  ::close(out_);
  ::close(err_);
}

std::string CapturedOutput::Out() const { return Contents(out_); }
std::string CapturedOutput::Err() const { return Contents(err_); }

}  // namespace talmero::testing
