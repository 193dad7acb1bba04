#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talmero::testing {

// The name of the i-th .SDA file of a test board: M0000000, M0000001, ...
inline std::string SdaName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "M%07d", i);
  return name;
}

// Lines of a file: "<name> line <n>" for n = 1 to `lines`, each ended by CR LF.
inline std::string Body(const std::string& name, int lines) {
  std::string body;
  for (int n = 1; n <= lines; ++n) body += name + " line " + std::to_string(n) + "\r\n";
  return body;
}

// What the program makes of Body(name, lines): the first two lines exchanged.
inline std::string Converted(const std::string& name, int lines) {
  std::string body = name + " line 2\r\n" + name + " line 1\r\n";
  for (int n = 3; n <= lines; ++n) body += name + " line " + std::to_string(n) + "\r\n";
  return body;
}

// A name in lower case, as the log writes paths.
inline std::string LowerName(std::string name) {
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// The lines of a file, each of which must end in CR LF.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("(no line end) " + text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A board in `root`: in/ with `files` .SDA files of `lines` lines, out/, and TALMERO.CFG
// naming them and the log `logDir`.
inline void MakeBoard(const std::string& root, int files, int lines,
                      const std::string& logDir = "act.log") {
  MakeDirectory(root + "/in");
  MakeDirectory(root + "/out");
  WriteFile(root + "/TALMERO.CFG", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR " + logDir + "\r\n");
  for (int i = 0; i < files; ++i) {
    WriteFile(root + "/in/" + SdaName(i) + ".SDA", Body(SdaName(i), lines));
  }
}

// Holds a board as another run would: a run started on it waits for its turn until Release.
class HeldBoard {
 public:
  explicit HeldBoard(const std::string& root)
      : held_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(held_, LOCK_EX), 0);
  }
  ~HeldBoard() { Release(); }
  HeldBoard(const HeldBoard&) = delete;
  HeldBoard& operator=(const HeldBoard&) = delete;
  void Release() {
    if (held_ >= 0) ::close(held_);
    held_ = -1;
  }

 private:
  int held_;
};

// Whether the run is waiting for its turn: it sleeps in the one wait, for no descriptor, between
// two tries of the lock. A 32-bit host with 64-bit times has a ppoll of its own for them.
inline bool WaitsForItsTurn(pid_t run) {
  std::ifstream syscall("/proc/" + std::to_string(run) + "/syscall");
  long number = -1;
  std::string descriptors;
  std::string count;
  if (!(syscall >> number >> descriptors >> count)) return false;
#ifdef SYS_ppoll_time64
  const bool polls = number == SYS_ppoll || number == SYS_ppoll_time64;
#else
  const bool polls = number == SYS_ppoll;
#endif
  return polls && count == "0x0";
}

}  // namespace talmero::testing
