// Files that a 32-bit off_t, size_t or time_t cannot describe: one of 3 GiB and one dated 2040
// are converted, logged and listed like any other, and one over 4 GiB is read to its last
// byte, on every architecture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/program.h"
#include "support/board.h"
#include "support/faulty_system_calls.h"
#include "support/run_detached.h"
#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr off_t kThreeGiB = off_t{3} << 30;
constexpr std::time_t k2040 = 2222164800;  // 2040-06-01 12:00:00 UTC

void SetModifiedAt(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Extends the file at `path` to `size` bytes with a hole; false where the file system cannot
// (no holes, or no files that large), so that nothing of that size is ever written.
bool ExtendWithAHole(const std::string& path, off_t size) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status {};
  const bool extended = ::ftruncate(descriptor, size) == 0 && ::fstat(descriptor, &status) == 0 &&
                        status.st_size == size && status.st_blocks < 2048;
  ::close(descriptor);
  return extended;
}

TEST(WideFilesTest, AFileOfThreeGiBAndOneDated2040AreConvertedLoggedAndListed) {
  ::setenv("TZ", "UTC", 1);
  TempDir root;
  testing::MakeBoard(root.path(), 0, 0);
  // Two lines and a Ctrl-Z, then a hole up to 3 GiB: the data ends at the Ctrl-Z.
  const std::string big = root / "in/BIG.SDA";
  WriteFile(big, "First line\r\nSecond line\r\n\x1a");
  if (!ExtendWithAHole(big, kThreeGiB)) {
    GTEST_SKIP() << "the file system of " << root.path() << " holds no sparse 3 GiB file";
  }
  const std::string late = root / "in/LATE.SDA";
  WriteFile(late, "Dated 2040\r\nSecond line\r\n");
  SetModifiedAt(big, k2040);
  SetModifiedAt(late, k2040);

  const testing::InterpreterResult listed = testing::RunInterpreter("dir in", root.path());
  EXPECT_NE(listed.out.find("BIG      SDA999999999   6-01-40  12:00p\r\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("LATE     SDA       25   6-01-40  12:00p\r\n"), std::string::npos)
      << listed.out;

  testing::DetachedRun run({TALMERO_PROGRAM, "TALMERO.CFG"}, {.workingDirectory = root.path()});
  const testing::DetachedResult result = run.Finish();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::ReadFile(root / "out/BIG.TXT"), "Second line\r\nFirst line\r\n");
  EXPECT_EQ(testing::ReadFile(root / "out/LATE.TXT"), "Second line\r\nDated 2040\r\n");
  const std::string log = testing::ReadFile(root / "ACT.LOG");
  EXPECT_NE(log.find("Processing in\\big.sda\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Processing in\\late.sda\r\n"), std::string::npos) << log;
}

// The host's calls, save that the input "BIG.SDA" is `size` bytes long by its fstat and its
// reads (its text, then NUL characters, served from memory), and that what is written to
// "BIG.TXT" is counted, its first bytes kept, and never reaches the disk.
class HugeInputCalls : public testing::FaultySystemCalls {
 public:
  HugeInputCalls(std::string text, off_t size) : text_(std::move(text)), size_(size) {}
  int Open(const std::string& path, int flags, mode_t mode) override {
    const int descriptor = FaultySystemCalls::Open(path, flags, mode);
    if (path.ends_with("/BIG.SDA")) input_ = descriptor, read_ = 0;
    if (path.ends_with("/BIG.TXT")) output_ = descriptor;
    return descriptor;
  }
  int Fstat(int descriptor, struct stat* status) override {
    const int result = FaultySystemCalls::Fstat(descriptor, status);
    if (result == 0 && descriptor == input_) status->st_size = size_;
    return result;
  }
  ssize_t Read(int descriptor, void* buffer, size_t size) override {
    if (descriptor != input_) return FaultySystemCalls::Read(descriptor, buffer, size);
    const off_t count = std::min(static_cast<off_t>(size), size_ - read_);
    char* bytes = static_cast<char*>(buffer);
    std::memset(bytes, 0, static_cast<size_t>(count));
    for (off_t at = read_; at < static_cast<off_t>(text_.size()) && at < read_ + count; ++at) {
      bytes[at - read_] = text_[static_cast<size_t>(at)];
    }
    read_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t Write(int descriptor, const void* data, size_t size) override {
    if (descriptor != output_) return FaultySystemCalls::Write(descriptor, data, size);
    const size_t kept = std::min(size, kKept - std::min(kKept, start_.size()));
    start_.append(static_cast<const char*>(data), kept);
    written_ += static_cast<off_t>(size);
    return static_cast<ssize_t>(size);
  }
  int Close(int descriptor) override {
    if (descriptor == input_) input_ = -1;
    if (descriptor == output_) output_ = -1;
    return FaultySystemCalls::Close(descriptor);
  }
  off_t written() const { return written_; }
  const std::string& start() const { return start_; }

 private:
  static constexpr size_t kKept = 64;
  std::string text_;
  off_t size_;
  int input_ = -1;
  int output_ = -1;
  off_t read_ = 0;
  off_t written_ = 0;
  std::string start_;
};

TEST(WideFilesTest, AnInputOverFourGiBIsReadToItsLastByte) {
  TempDir root;
  testing::MakeBoard(root.path(), 0, 0);
  const std::string text = "First line\r\nSecond line\r\n";
  WriteFile(root / "in/BIG.SDA", text);
  // Two lines, then NUL characters up to 4 GiB + 1000 bytes, which come back in pieces of 255.
  constexpr off_t kSize = (off_t{4} << 30) + 1000;
  const off_t nuls = kSize - static_cast<off_t>(text.size());
  const off_t pieces = (nuls + 254) / 255;
  HugeInputCalls calls(text, kSize);
  testing::CurrentDirectory here(root.path());
  ::setenv("COMSPEC", TALMERO_COMMAND, 1);
  Screen screen;
  screen.InitScreen(false);
  RunState state{screen, LocalTimeNow, calls};

  EXPECT_EQ(RunProgram(state, "TALMERO.CFG").exitStatus, 0);
  EXPECT_EQ(calls.written(), kSize + 2 * pieces);
  EXPECT_EQ(calls.start(), "Second line\r\nFirst line\r\n" + std::string(39, '\0'));
  EXPECT_NE(testing::ReadFile(root / "ACT.LOG").find("Processing in\\big.sda\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace talmero
