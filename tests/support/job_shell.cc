#include "support/job_shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace talmero::testing {
namespace {

constexpr int kDescriptorsToClose = 1024;

volatile sig_atomic_t bringToForeground = 0;

void NoteForeground(int) { bringToForeground = 1; }

}  // namespace

void RunAsShellJob(JobStart start, int pidOut, const std::function<void()>& startProgram) {
  // A shell holds none of the test's descriptors (a lock on a board among them) open.
  for (int descriptor = STDERR_FILENO + 1; descriptor < kDescriptorsToClose; ++descriptor) {
    if (descriptor != pidOut) ::close(descriptor);
  }
  // An interactive shell is not stopped by the terminal, and hands it over without a stop.
  std::signal(SIGTTOU, SIG_IGN);
  const bool foreground = start == JobStart::kForegroundJob;
  const pid_t program = ::fork();
  if (program < 0) ::_exit(126);
  if (program == 0) {
    ::setpgid(0, 0);
    if (foreground) ::tcsetpgrp(STDIN_FILENO, ::getpid());
    std::signal(SIGTTOU, SIG_DFL);  // the job gets the dispositions the shell found
    startProgram();
    ::_exit(127);
  }
  // Both set the job's group, as shells do, so that neither order of running loses it.
  ::setpgid(program, program);
  if (foreground) ::tcsetpgrp(STDIN_FILENO, program);
  if (::write(pidOut, &program, sizeof program) != sizeof program) ::_exit(126);
  ::close(pidOut);
  struct sigaction action {};
  action.sa_handler = NoteForeground;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART: the wait below hears it
  for (;;) {
    int status = 0;
    if (::waitpid(program, &status, 0) == program) {
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (errno != EINTR) ::_exit(126);
    if (bringToForeground) {
      bringToForeground = 0;
      ::tcsetpgrp(STDIN_FILENO, program);
    }
  }
}

bool IsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // pid (name) state ...: the name may hold blanks and parentheses, the state follows the last.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

}  // namespace talmero::testing
