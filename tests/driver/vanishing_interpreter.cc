// A command interpreter for tests: runs the real one, and after the command that renames the
// work list into place deletes the file that TALMERO_TEST_VANISH names, as if someone had
// taken it away between the listing and its conversion.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  char* arguments[] = {const_cast<char*>(TALMERO_COMMAND), argv[1], argv[2], nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, TALMERO_COMMAND, nullptr, nullptr, arguments, environ) != 0) return 1;
  int status = 0;
  waitpid(child, &status, 0);
  const char* vanish = std::getenv("TALMERO_TEST_VANISH");
  if (vanish != nullptr && std::string_view(argv[2]).starts_with("ren ")) unlink(vanish);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
