#include <gtest/gtest.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "errors/run_error.h"
#include "process/run_command.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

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

// The bundled interpreter's path is the host's own, not a DOS name: one stat tells whether it
// is there, and no directory on its way is listed.
class BundledInterpreterLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    calls.Plan(
        {.call = Call::kReadLink, .pathPart = "/proc/self/exe", .linkTarget = dir / "talmero"});
    calls.Plan({.call = Call::kStartProcess, .exitStatus = 0});
  }
  // What RunCommand raised; nothing when it ran the command.
  std::optional<RunError> Run() {
    NameResolver names(calls);
    testing::TestConsole console;
    try {
      RunCommand(console, names, "del nothing.zzz", CommandEnd{.examined = false});
    } catch (const RunError& error) {
      return error;
    }
    return std::nullopt;
  }

  TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  FaultySystemCalls calls;
};

TEST_F(BundledInterpreterLookTest, TheInterpreterBesideTheProgramIsLookedAtWithOneStat) {
  WriteFile(dir / "talmero-command", "");
  ::chmod((dir / "talmero-command").c_str(), 0755);
  EXPECT_FALSE(Run().has_value());
  EXPECT_EQ(calls.Count(Call::kStat, "talmero-command"), 1);
  EXPECT_EQ(calls.Count(Call::kReadDirectory), 0);
  EXPECT_EQ(calls.Count(Call::kStartProcess, dir / "talmero-command"), 1);
}

TEST_F(BundledInterpreterLookTest, AMissingInterpreterIsFileNotFoundAfterOneStat) {
  const std::optional<RunError> raised = Run();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->number(), ErrorNumber::kFileNotFound);
  EXPECT_EQ(calls.Count(Call::kStat, "talmero-command"), 1);
  EXPECT_EQ(calls.Count(Call::kReadDirectory), 0);
  EXPECT_EQ(calls.Count(Call::kStartProcess), 0);
}

TEST_F(BundledInterpreterLookTest, AnInterpreterThatCannotBeLookedAtFailsByTheHostsError) {
  WriteFile(dir / "talmero-command", "");
  ::chmod((dir / "talmero-command").c_str(), 0755);
  calls.Plan({.call = Call::kStat, .error = EIO, .pathPart = "talmero-command"});
  const std::optional<RunError> raised = Run();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->number(), ErrorNumber::kDiskMediaError);
  EXPECT_NE(raised->CauseLine().find("talmero-command"), std::string::npos) << raised->CauseLine();
  EXPECT_EQ(calls.Count(Call::kStartProcess), 0);
}

}  // namespace
}  // namespace talmero
