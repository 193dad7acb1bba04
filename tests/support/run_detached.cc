#include "support/run_detached.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace talmero::testing {
namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

void Redirect(const std::string& path, int flags, int descriptor) {
  const int opened = ::open(path.c_str(), flags, 0666);
  // _exit rather than exit: the forked child must not run the test process's exit handlers or
  // write out its copy of the buffered output.
  if (opened < 0 || ::dup2(opened, descriptor) < 0) ::_exit(126);
  ::close(opened);
}

// In the child: a mount namespace of its own, with a small tmpfs over the directory. Returns
// the step that the kernel refused and its words, empty when the disk is mounted.
std::string MountSmallDisk(const SmallDisk& disk) {
  const std::string size = "size=" + std::to_string(disk.bytes);
  const auto refused = [](const char* step) {
    return step + std::string(": ") + std::strerror(errno);
  };
  if (::unshare(CLONE_NEWNS) != 0) return refused("unshare(CLONE_NEWNS)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return refused("making / private");  // refused where / is no mount point (a chroot)
  }
  if (::mount("tmpfs", disk.directory.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    return refused("mounting a tmpfs");
  }
  return "";
}

// Copies the program, and the interpreter beside it, into `directory`, which every user can
// enter: the build tree may lie where only its owner can (a clone in /root or in a mktemp -d
// directory). Returns the copy's path.
std::string ReachableCopy(const std::string& program, const std::string& directory) {
  namespace fs = std::filesystem;
  fs::create_directory(directory);
  fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  const std::string copy = directory + "/" + fs::path(program).filename().string();
  fs::copy_file(program, copy);
  // The program may be the interpreter itself, whose copy then exists already; without
  // skip_existing this call would throw.
  fs::copy_file(TALMERO_COMMAND, directory + "/" + fs::path(TALMERO_COMMAND).filename().string(),
                fs::copy_options::skip_existing);
  return copy;
}

}  // namespace

std::string WhySmallDisksAreRefused() {
  TempDir directory;
  int channel[2];
  if (::pipe(channel) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string why = MountSmallDisk({directory.path(), 65536});
    (void)!::write(channel[1], why.data(), why.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string why;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) why.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "the child that tries the mount did not end normally";
  }
  return why;
}

std::string LastLine(const std::string& text) {
  std::string_view rest = text;
  // Only one line end is dropped: "a\nb\n" gives "b", but "a\n\n" gives an empty string.
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  const size_t end = rest.rfind('\n');
  return std::string(end == std::string_view::npos ? rest : rest.substr(end + 1));
}

std::optional<User> UnprivilegedUser() {
  if (::geteuid() != 0) return User{::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return User{nobody->pw_uid, nobody->pw_gid};
}

DetachedRun::DetachedRun(const std::vector<std::string>& arguments,
                         const DetachedOptions& options) {
  char pattern[] = "/tmp/talmero-capture-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  capture_ = pattern;
  ::chmod(capture_.c_str(), 0777);  // an unprivileged program writes its output here
  const std::vector<std::string> environment = ChildEnvironment(options.environment);
  std::vector<std::string> command = arguments;
  if (options.user && ::geteuid() == 0 && !command.empty()) {
    command[0] = ReachableCopy(command[0], capture_ + "/bin");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ != 0) return;

  ::setsid();  // no controlling terminal from here on
  Redirect("/dev/null", O_RDONLY, STDIN_FILENO);
  Redirect(capture_ + "/out", O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
  Redirect(capture_ + "/err", O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
  if (options.smallDisk && !MountSmallDisk(*options.smallDisk).empty()) ::_exit(124);
  if (options.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (options.childSignalIgnored) ::signal(SIGCHLD, SIG_IGN);  // exec keeps it ignored
  if (options.user && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(options.user->gid) != 0 ||
        ::setuid(options.user->uid) != 0) {
      ::_exit(125);
    }
  }
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    const std::string why =
        "cannot enter " + options.workingDirectory + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, why.data(), why.size());
    ::_exit(126);
  }
  ExecInChild(command, environment);
}

DetachedRun::~DetachedRun() {
  // Finish leaves -1 here, and kill(-1) would signal every process that this one may signal.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(capture_, ignored);
}

DetachedResult DetachedRun::Finish() {
  DetachedResult result;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(child_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > kTimeout) {
      ADD_FAILURE() << "the program did not end within 60 seconds";
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child_ = -1;
  // A program that SIGKILL (9) ended gives 128 + 9 = 137; one that exits with 3 gives 3.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(capture_ + "/out");
  result.err = ReadFile(capture_ + "/err");
  return result;
}

DetachedResult RunDetached(const std::vector<std::string>& arguments,
                           const DetachedOptions& options) {
  DetachedRun run(arguments, options);
  return run.Finish();
}

}  // namespace talmero::testing
