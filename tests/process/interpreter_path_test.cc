#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "process/run_command.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(InterpreterPathTest, TheBundledInterpreterIsBesideTheProgramOrInLibexec) {
  TempDir dir;
  testing::MakeDirectory(dir / "build");
  WriteFile(dir / "build/talmero-command", "");
  ::chmod((dir / "build/talmero-command").c_str(), 0755);
  testing::MakeDirectory(dir / "usr/bin");
  EXPECT_EQ(BundledInterpreterPath(dir / "build"), dir / "build/talmero-command");
  EXPECT_EQ(BundledInterpreterPath(dir / "usr/bin"),
            dir / "usr/bin/../libexec/talmero/talmero-command");
  // A program that cannot tell where it is has no bundled interpreter: the current directory
  // and PATH are never asked.
  EXPECT_EQ(BundledInterpreterPath(std::nullopt), "");
}

TEST(InterpreterPathTest, ComspecWinsAndTheRestIsNeverRelative) {
  ::setenv("COMSPEC", "   /opt/dos/COMMAND.COM", 1);
  EXPECT_EQ(CommandInterpreterPath(), "/opt/dos/COMMAND.COM");
  ::unsetenv("COMSPEC");
  EXPECT_TRUE(CommandInterpreterPath().starts_with("/")) << CommandInterpreterPath();
}

}  // namespace
}  // namespace talmero
