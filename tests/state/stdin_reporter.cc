// A stand-in interpreter that says what its standard input is, then ends.
#include <unistd.h>

#include <cstdio>

int main() {
  char target[256] = {};
  const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
  std::printf("stdin: %s\r\n", length > 0 ? target : "(none)");
  return 0;
}
