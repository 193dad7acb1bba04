/*
 * Checks which command interpreter gets chosen: the one COMSPEC names, or else one looked for from
 * the directory the program is in. Temporary directories play the part of that directory, and
 * planned system call errors force the fallbacks. COMSPEC belongs to the whole process, so the
 * tests that depend on it set or clear it first.
 */
#include <gtest/gtest.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "process/run_command.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::Call;
using testing::FaultySystemCalls;
using testing::TempDir;
using testing::WriteFile;

TEST(InterpreterPathTest, TheBundledInterpreterIsBesideTheProgramOrInLibexec) {
  TempDir dir;
  testing::MakeDirectory(dir / "build");
  WriteFile(dir / "build/talmero-command", "");
  ::chmod((dir / "build/talmero-command").c_str(), 0755);
  // No interpreter is put in usr/bin or under libexec, so the second answer shows that the libexec
  // path is returned even when no file is there.
  testing::MakeDirectory(dir / "usr/bin");
  EXPECT_EQ(BundledInterpreterPath(RealSystemCalls(), dir / "build"),
            dir / "build/talmero-command");
  EXPECT_EQ(BundledInterpreterPath(RealSystemCalls(), dir / "usr/bin"),
            dir / "usr/bin/../libexec/talmero/talmero-command");
  // A program that cannot tell where it is has no bundled interpreter: the current directory
  // and PATH are never asked.
  EXPECT_EQ(BundledInterpreterPath(RealSystemCalls(), std::nullopt), "");
}

TEST(InterpreterPathTest, ComspecWinsAndTheRestIsNeverRelative) {
  ::setenv("COMSPEC", "   /opt/dos/COMMAND.COM", 1);
  EXPECT_EQ(CommandInterpreterPath(RealSystemCalls()), "/opt/dos/COMMAND.COM");
  ::unsetenv("COMSPEC");
  EXPECT_TRUE(CommandInterpreterPath(RealSystemCalls()).starts_with("/"))
      << CommandInterpreterPath(RealSystemCalls());
}

TEST(InterpreterPathTest, AnInterpreterBesideTheProgramThatItMayNotRunIsPassedOver) {
  TempDir dir;
  WriteFile(dir / "talmero-command", "");
  ::chmod((dir / "talmero-command").c_str(), 0755);
  FaultySystemCalls calls;
  // The file has mode 0755, so it is the planned EACCES that turns it down and moves the answer on
  // to libexec.
  calls.Plan({.call = Call::kAccess, .error = EACCES, .pathPart = "talmero-command"});
  EXPECT_EQ(BundledInterpreterPath(calls, dir.path()), dir / "../libexec/talmero/talmero-command");
}

TEST(InterpreterPathTest, AProgramThatCannotReadItsOwnLinkGoesByTheNameItWasStartedUnder) {
  ::unsetenv("COMSPEC");
  // AT_EXECFN is the path name the kernel was given to execute. The slash is asserted first
  // because startedIn is cut at the last one.
  const std::string started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  ASSERT_NE(started.rfind('/'), std::string::npos) << started;
  const std::string startedIn = started.substr(0, started.rfind('/'));
  FaultySystemCalls calls;
  calls.Plan({.call = Call::kReadLink, .error = ENOENT, .pathPart = "/proc/self/exe"});
  const std::string interpreter = CommandInterpreterPath(calls);
  EXPECT_EQ(calls.Count(Call::kReadLink), 1);
  EXPECT_TRUE(interpreter.starts_with(startedIn + "/")) << interpreter;
  EXPECT_TRUE(interpreter.ends_with("/talmero-command")) << interpreter;
}

}  // namespace
}  // namespace talmero
