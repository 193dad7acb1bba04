// talmero-command: the command interpreter that TALMERO runs its commands through.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "command/interpreter.h"
#include "command/messages.h"
#include "arguments/join_arguments.h"
#include "names/dos_name.h"

int main(int argc, char** argv) {
  // The interpreter never outlives the program that started it: should that one be killed
  // outright, the kernel kills us too. A parent that died while we asked is no longer the one
  // we were started by. (Parent 1 is no sign of an orphan: the program may be a container's
  // first process.)
  const pid_t parent = ::getppid();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) return 1;
  // A file-size limit makes a write fail (and the listing be taken back), not kill us.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2 || talmero::UpperAscii(argv[1]) != "/C") {
    talmero::WriteAll(talmero::RealSystemCalls(), STDERR_FILENO,
                      "Usage: talmero-command /C command line\r\n");
    return 1;
  }
  // The run's channel, where the run that started us gave one; without knowing, no command
  // runs, as what it has to tell the run could be lost.
  const std::optional<int> channel = talmero::FindRunChannel(talmero::RealSystemCalls());
  if (!channel) {
    talmero::WriteAll(talmero::RealSystemCalls(), STDERR_FILENO,
                      std::string(talmero::messages::kGeneralFailure) + "\r\n");
    return talmero::kChannelLost;
  }
  return talmero::RunCommandLine(talmero::JoinArguments(argc, argv, 2), STDOUT_FILENO,
                                 STDERR_FILENO, talmero::RealSystemCalls(), *channel);
}
