// Files that a 32-bit off_t or time_t cannot describe: one of 3 GiB and one dated 2040 are
// converted, logged and listed like any other, on every architecture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/board.h"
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

}  // namespace
}  // namespace talmero
