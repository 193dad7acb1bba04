#pragma once

#include <sys/types.h>

#include <functional>

namespace talmero::testing {

// How a program is started on a pseudo-terminal.
enum class JobStart {
  // As a terminal emulator or a remote login starts it: the leader of the terminal's session,
  // its process group orphaned, so that no job-control shell could resume it after a stop.
  kSessionLeader,
  // As an interactive shell with job control starts it: a process group of its own, the
  // terminal's foreground job, or (`&`) a background job.
  kForegroundJob,
  kBackgroundJob,
};

// In the child of forkpty: stands in for an interactive shell with job control. Starts the
// program (`startProgram`, which never returns) as a job, sends its pid to `pidOut`, waits for
// its end and exits with its status (128 + the signal that ended it). SIGUSR1 brings a
// background job to the foreground, as `fg` does for a running job: without a signal to it.
[[noreturn]] void RunAsShellJob(JobStart start, int pidOut,
                                const std::function<void()>& startProgram);

// True while the process is stopped (by a stop signal, not by a tracer).
bool IsStopped(pid_t pid);

}  // namespace talmero::testing
