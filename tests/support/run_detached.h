#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace talmero::testing {

// A user without privileges to run a program as: this process's own user when it is not
// root, else "nobody". Nothing when the machine has no such user.
struct User {
  uid_t uid;
  gid_t gid;
};
std::optional<User> UnprivilegedUser();

// A small file system of its own (tmpfs) over a directory, seen by the program alone: it runs
// in a mount namespace of its own.
struct SmallDisk {
  std::string directory;
  long bytes = 0;
};

// Why this process may not give a program a SmallDisk (the step of the mount that the kernel
// refused, in its words); empty where it may.
std::string WhySmallDisksAreRefused();

struct DetachedOptions {
  std::string workingDirectory = {};
  // "NAME=value" entries set on top of this process's environment, which loses COMSPEC.
  std::vector<std::string> environment = {};
  // Run as this user (needs root): from copies of the program and the interpreter in a
  // directory that the user can reach; the working directory must be reachable already.
  std::optional<User> user = {};
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it as it is
  std::optional<SmallDisk> smallDisk = {};
  bool childSignalIgnored = false;  // started with SIGCHLD ignored, as some callers leave it
};

struct DetachedResult {
  int exitStatus = -1;  // or 128 + the signal that ended it
  std::string out;      // standard output
  std::string err;      // standard error
};

// A program started in a session of its own, as cron or a systemd timer starts it: no
// controlling terminal, standard input from /dev/null.
class DetachedRun {
 public:
  DetachedRun(const std::vector<std::string>& arguments, const DetachedOptions& options);
  ~DetachedRun();
  DetachedRun(const DetachedRun&) = delete;
  DetachedRun& operator=(const DetachedRun&) = delete;

  pid_t pid() const { return child_; }
  // Waits for the end (killing the program after 60 seconds, which fails the test).
  DetachedResult Finish();

 private:
  pid_t child_ = -1;
  std::string capture_;
};

DetachedResult RunDetached(const std::vector<std::string>& arguments,
                           const DetachedOptions& options = {});

// The last line of a text: what follows the last line end but one, without its line end.
std::string LastLine(const std::string& text);

}  // namespace talmero::testing
