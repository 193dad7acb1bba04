// Commands run by the run: the interpreter's output on the screen, and the screen around it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "state/run_state.h"
#include "support/faulty_system_calls.h"
#include "support/run_error_check.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "channel/interpreter_channel.h"
#include "system/signals.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::TempDir;
using testing::WriteFile;

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("COMSPEC", TALMERO_COMMAND, 1); }
  TempDir dir;
  CurrentDirectory here{dir.path()};
  Screen screen;
  RunState state{screen};
};

TEST_F(RunCommandTest, OutputLandsOnTheScreenFromThePrintPosition) {
  screen.HomeCursor();
  screen.ClearScreen();
  screen.SayLine("banner");
  screen.SetPrintPosition(7, 1);
  state.RunCommand("del nothing.zzz");
  EXPECT_EQ(screen.model().RowText(7).substr(0, 15), "File not found ");
  EXPECT_EQ(screen.model().cursor(), (Position{8, 1}));
  EXPECT_FALSE(screen.model().cursorVisible());
}

TEST_F(RunCommandTest, ACommandThatWritesNothingLeavesTheCursorAtThePrintPosition) {
  WriteFile("A.SDA", "x");
  screen.HomeCursor();
  screen.ClearScreen();
  screen.SayLine("banner");
  screen.SetPrintPosition(7, 1);
  state.RunCommand("dir *.sda > sdafile.doc");
  EXPECT_TRUE(testing::ExistsInAnyCase("sdafile.doc"));
  screen.SayLine("next");
  EXPECT_EQ(screen.model().RowText(7).substr(0, 5), "next ");
  EXPECT_EQ(screen.model().RowText(2), std::string(80, ' '));
}

TEST_F(RunCommandTest, MissingInterpreterRaisesFileNotFoundAfterReclaimingTheScreen) {
  screen.SetPrintPosition(5, 1);
  for (const std::string& missing : {"  " + (dir / "NOCMD.EXE"), std::string("/no/such/cmd")}) {
    ::setenv("COMSPEC", missing.c_str(), 1);
    EXPECT_EQ(testing::RaisedBy([&] { state.RunCommand("dir"); }), ErrorNumber::kFileNotFound)
        << missing;
  }
  EXPECT_EQ(screen.model().cursor(), (Position{5, 1}));  // released: moved to the print position
  EXPECT_FALSE(screen.model().cursorVisible());          // reclaimed: hidden again
}

TEST_F(RunCommandTest, TheInterpreterReadsFromDevNull) {
  // The test's own standard input is a file for the time of the command, so that an
  // interpreter that inherited it would say so.
  WriteFile("INPUT.TXT", "typed ahead\r\n");
  const int saved = ::dup(STDIN_FILENO);
  const int input = ::open("INPUT.TXT", O_RDONLY);
  ::dup2(input, STDIN_FILENO);
  ::setenv("COMSPEC", TALMERO_STDIN_REPORTER, 1);
  screen.HomeCursor();
  screen.ClearScreen();
  state.RunCommand("dir");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(input);
  EXPECT_EQ(testing::Trimmed(screen.model().RowText(1)), "stdin: /dev/null");
}

TEST_F(RunCommandTest, NoHostShellEverSeesTheCommandLine) {
  WriteFile("A.SDA", "x");
  for (const char* line : {
           "dir ; touch MARKER",
           "dir | touch MARKER",
           "dir && touch MARKER",
           "dir $(touch MARKER)",
           "dir `touch MARKER`",
           "dir\ntouch MARKER",
           "touch MARKER",
           "dir > x; touch MARKER",
           "del \"$(touch MARKER)\"",
       }) {
    state.RunCommand(line);
    EXPECT_FALSE(Exists("MARKER")) << line;
    EXPECT_FALSE(Exists("marker")) << line;
  }
}

TEST_F(RunCommandTest, ACommandLineRunsWholeOrNotAtAll) {
  WriteFile("VICTIM.TXT", "kept");
  screen.SetPrintPosition(9, 1);
  // A cut line would run with its redirection lost, or a redirection of its own in place of
  // the program's; a NUL would cut it where the interpreter is given it.
  const std::string padded = "dir *.zzz" + std::string(246, ' ');  // 255 characters
  for (const std::string& line :
       {padded + "> LISTING.TXT", "dir > VICTIM.TXT" + std::string(1, '\0') + "x",
        std::string(300, 'x')}) {
    EXPECT_EQ(testing::RaisedBy([&] { state.RunCommand(line); }), ErrorNumber::kIllegalFunctionCall)
        << line.size();
  }
  EXPECT_FALSE(testing::ExistsInAnyCase("LISTING.TXT"));
  EXPECT_EQ(testing::ReadFile("VICTIM.TXT"), "kept");
  EXPECT_EQ(screen.model().cursor(), (Position{1, 1}));  // never released: nothing ran

  state.RunCommand(padded);  // 255 characters run: the heading from row 9, then the message
  EXPECT_EQ(testing::Trimmed(screen.model().RowText(10)), " Volume in drive C has no label");
  EXPECT_EQ(testing::Trimmed(screen.model().RowText(13)), "File not found");
}

TEST_F(RunCommandTest, TheLastCommandThatDidNotDoItsWorkIsRemembered) {
  WriteFile("A.SDA", "x");
  state.RunCommand("ren A.SDA");
  ASSERT_TRUE(state.failedCommand.has_value());
  EXPECT_EQ(state.failedCommand->commandLine, "ren A.SDA");
  EXPECT_EQ(state.failedCommand->exitStatus, 1);
  EXPECT_EQ(state.failedCommand->lastLine, "Invalid number of parameters");
  // One that did its work changes nothing; the next failure replaces it.
  state.RunCommand("dir *.sda > LIST.TXT");
  EXPECT_EQ(state.failedCommand->commandLine, "ren A.SDA");
  state.RunCommand("dir NOSUCH\\*.sda");
  EXPECT_EQ(state.failedCommand->commandLine, "dir NOSUCH\\*.sda");
  EXPECT_EQ(state.failedCommand->lastLine, "Path not found");
}

// The interpreter through the fault seam: started, it can fail to start or end by a signal
// without a process being forked.
TEST_F(RunCommandTest, AnInterpreterThatCannotStartOrIsKilledIsAFailure) {
  struct Case {
    const char* what;
    testing::Fault fault;
    ErrorNumber raised;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"no memory to start it",
       {.call = testing::Call::kStartProcess, .error = ENOMEM},
       ErrorNumber::kOutOfMemory,
       "Cannot allocate memory"},
      {"killed while it listed",
       {.call = testing::Call::kStartProcess, .killedBy = SIGKILL, .output = "Volume in\r\n"},
       ErrorNumber::kInternalError,
       "cannot run dir > LIST.TXT: the command interpreter was killed by signal 9"},
      {"a wrapper that saw it killed",
       {.call = testing::Call::kStartProcess, .output = "Volume in\r\n", .exitStatus = 137},
       ErrorNumber::kInternalError,
       "cannot run dir > LIST.TXT: the command interpreter ended with exit status 137"},
      {"its end unseen (SIGCHLD ignored)",
       {.call = testing::Call::kWaitProcess, .error = ECHILD},
       ErrorNumber::kInternalError,
       "No child processes"},
      {"no wait to be had",
       {.call = testing::Call::kPoll, .error = ENOMEM, .everyTime = true},
       ErrorNumber::kOutOfMemory,
       "cannot wait: Cannot allocate memory"},
  };
  for (const Case& item : cases) {
    testing::FaultySystemCalls calls;
    calls.Plan(item.fault);
    RunState faulty{screen, LocalTimeNow, calls};
    std::optional<RunError> raised;
    try {
      faulty.RunCommand("dir > LIST.TXT");
    } catch (const RunError& error) {
      raised = error;
    }
    ASSERT_TRUE(raised.has_value()) << item.what;
    EXPECT_EQ(raised->number(), item.raised) << item.what;
    EXPECT_NE(raised->CauseLine().find(item.cause), std::string::npos)
        << item.what << ": " << raised->CauseLine();
    EXPECT_FALSE(screen.model().cursorVisible()) << item.what;  // reclaimed all the same
  }
}

// A wait that fails is a failure at once, never a loop that takes it for an end: the
// interpreter is killed and reaped, and the command fails.
TEST_F(RunCommandTest, AFailedWaitIsOneFailureNeverALoop) {
  testing::FaultySystemCalls calls;
  calls.Plan({.call = testing::Call::kPoll, .error = ENOMEM, .everyTime = true});
  RunState faulty{screen, LocalTimeNow, calls};
  EXPECT_EQ(testing::CauseRaisedBy([&] { faulty.RunCommand("dir > LIST.TXT"); }),
            "cannot wait: Cannot allocate memory");
  EXPECT_EQ(calls.Count(testing::Call::kPoll), 1);
  EXPECT_EQ(calls.Count(testing::Call::kSignalProcess), 1);  // its SIGKILL, once
  EXPECT_GE(calls.Count(testing::Call::kWaitProcess), 1);    // and its reaping
}

// The bundled interpreter's channel: what it holds is taken whole or the command fails, so
// that no name it told is lost quietly.
TEST_F(RunCommandTest, TheChannelIsTakenWholeOrTheCommandFails) {
  ::unsetenv("COMSPEC");
  namespace channel = interpreter_channel;
  const std::string told = channel::Encode(channel::kUnlisted, {"no DOS name", "in/my news.sda"});
  struct Case {
    const char* what;
    std::string channel;
    std::optional<std::string> cause;  // nothing: the command's names are taken
    std::vector<testing::Fault> more = {};
  };
  const std::vector<Case> cases = {
      {"whole records", told + told, std::nullopt},
      {"nothing told", "", std::nullopt},
      {"a record cut short", told + told.substr(0, told.size() - 1),
       "the command interpreter's channel holds a record cut short"},
      {"a field missing", channel::Encode(channel::kUnlisted, {"no DOS name"}),
       "the command interpreter's channel holds a record cut short"},
      {"a kind unknown", channel::Encode("newer", {"x"}) + told,
       "the command interpreter's channel holds a record of an unknown kind"},
      {"a kind cut short", "unlis", "the command interpreter's channel holds a record cut short"},
      {"a failed read",
       told,
       "cannot read the command interpreter's channel: Input/output error",
       {{.call = testing::Call::kRead, .error = EIO, .pathPart = "(interpreter channel)"}}},
      {"its screen output unread",
       told,
       "cannot read the command interpreter's output: Input/output error",
       {{.call = testing::Call::kRead, .error = EIO, .pathPart = "(interpreter output)"}}},
  };
  for (const Case& item : cases) {
    testing::FaultySystemCalls calls;
    // The bundled interpreter beside the program, and a child that stands in for it.
    calls.Plan({.call = testing::Call::kReadLink, .linkTarget = TALMERO_PROGRAM});
    calls.Plan({.call = testing::Call::kStartProcess, .channel = item.channel, .exitStatus = 0});
    for (const testing::Fault& fault : item.more) calls.Plan(fault);
    NameResolver names(calls);
    testing::TestConsole console;
    std::optional<CommandOutcome> outcome;
    const std::optional<std::string> cause =
        testing::CauseRaisedBy([&] { outcome = RunCommand(console, names, "dir > LIST.TXT"); });
    if (!item.cause) {
      ASSERT_EQ(cause, std::nullopt) << item.what;
      EXPECT_EQ(outcome->unlisted.size(), item.channel.empty() ? 0u : 2u) << item.what;
      continue;
    }
    ASSERT_TRUE(cause.has_value()) << item.what;
    EXPECT_NE(cause->find(*item.cause), std::string::npos) << item.what << ": " << *cause;
  }
}

// Ctrl-C reaches the program and its interpreter at once. Should the interpreter's end by the
// signal be seen before the program's own note of it is acted on, the program's ending still
// comes first: no failure of the command.
TEST_F(RunCommandTest, AnInterpreterKilledByTheProgramsOwnEndingSignalEndsTheRun) {
  testing::FaultySystemCalls calls;
  calls.Plan({.call = testing::Call::kStartProcess, .killedBy = SIGINT});
  NameResolver names(calls);
  testing::TestConsole console;  // acts on no signal itself
  signals::Note(SIGINT);
  int endedBy = 0;
  try {
    RunCommand(console, names, "dir > LIST.TXT");
  } catch (const RunEnding& ending) {
    endedBy = ending.signal();
  } catch (const RunError& error) {
    ADD_FAILURE() << "taken for a failure: " << error.CauseLine();
  }
  EXPECT_EQ(endedBy, SIGINT);
  EXPECT_EQ(signals::TakeEnding(), 0);
}

}  // namespace
}  // namespace talmero
