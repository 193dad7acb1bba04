// The calls over the seam: each that a signal interrupts is made again, the signal acted on
// between tries; an ending signal ends the tries; a close is never made twice; the reap of a
// killed child ends only with the child; two runs of bytes go out whole, one behind the other.
#include "system/host_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"
#include "system/signals.h"

namespace talmero {
namespace {

using testing::Call;
using testing::Fault;

// A child of this process that waits to be killed.
pid_t StartWaitingChild() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

class HostCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signals::TakeEnding();
    testing::WriteFile(dir / "file", "some bytes");
    descriptor = ::open((dir / "file").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
  }
  void TearDown() override {
    ::close(descriptor);
    signals::TakeEnding();
  }

  testing::TempDir dir;
  int descriptor = -1;
};

TEST_F(HostCallsTest, EachInterruptedCallIsMadeAgainAfterTheSignalIsActedOn) {
  struct Case {
    const char* name;
    Call call;
    std::function<long(const HostCalls&)> make;
  };
  const auto closing = [](int opened) {
    if (opened >= 0) ::close(opened);
    return opened;
  };
  char buffer[4];
  struct stat status;
  DirectoryEntries entries;
  const Case cases[] = {
      {"open", Call::kOpen,
       [&](const HostCalls& host) { return closing(host.Open(dir / "file", O_RDONLY, 0)); }},
      {"read", Call::kRead,
       [&](const HostCalls& host) { return host.Read(descriptor, buffer, 4); }},
      {"write", Call::kWrite,
       [&](const HostCalls& host) { return host.Write(descriptor, "more", 4); }},
      {"writev", Call::kWrite,
       [&](const HostCalls& host) {
         char first[] = "mo", second[] = "re";
         const iovec pieces[] = {{first, 2}, {second, 2}};
         return host.Writev(descriptor, pieces, 2);
       }},
      {"lstat", Call::kLstat,
       [&](const HostCalls& host) { return host.Lstat(dir / "file", &status); }},
      {"truncate", Call::kTruncate,
       [&](const HostCalls& host) { return host.Truncate(descriptor, 4); }},
      {"rename", Call::kRename,
       [&](const HostCalls& host) { return host.Rename(dir / "file", dir / "file"); }},
      {"readDirectory", Call::kReadDirectory,
       [&](const HostCalls& host) { return host.ReadDirectory(dir.path(), entries); }},
      {"lock", Call::kLock,
       [&](const HostCalls& host) { return host.Lock(descriptor, LOCK_EX | LOCK_NB); }},
      {"duplicate", Call::kDuplicate,
       [&](const HostCalls& host) { return closing(host.Duplicate(descriptor)); }},
      {"syncFileSystem", Call::kSyncFileSystem,
       [&](const HostCalls& host) { return host.SyncFileSystem(descriptor); }},
      {"waitProcess", Call::kWaitProcess,
       [&](const HostCalls& host) {
         const pid_t child = StartWaitingChild();
         ::kill(child, SIGKILL);
         int ended = 0;
         return static_cast<long>(host.WaitProcess(child, &ended, 0));
       }},
  };
  for (const Case& item : cases) {
    testing::FaultySystemCalls calls;
    calls.Plan(Fault{.call = item.call, .error = EINTR});
    int acted = 0;
    const auto act = [&] { ++acted; };
    HostCalls host(calls, act);
    EXPECT_GE(item.make(host), 0) << item.name;
    EXPECT_EQ(calls.Count(item.call), 2) << item.name;
    EXPECT_EQ(acted, 1) << item.name;
  }
}

TEST_F(HostCallsTest, TwoRunsOfBytesAreWrittenOneBehindTheOtherWhereverACallStopsShort) {
  // The first call stops in the first run, at its end, in the second, or writes nothing.
  for (const long shortTo : {1, 2, 3, 5, 0}) {
    for (const ShortWrite shortWrite : {ShortWrite::kGoOn, ShortWrite::kStop}) {
      ASSERT_EQ(::ftruncate(descriptor, 0), 0);
      ASSERT_EQ(::lseek(descriptor, 0, SEEK_SET), 0);
      testing::FaultySystemCalls calls;
      calls.Plan(Fault{.call = Call::kWrite, .shortTo = shortTo});
      const WriteOutcome outcome = WriteAll(calls, descriptor, "abc", "defg", shortWrite);
      const bool whole = shortWrite == ShortWrite::kGoOn && shortTo > 0;
      EXPECT_EQ(outcome.complete, whole) << shortTo;
      EXPECT_EQ(outcome.written, whole ? 7u : static_cast<size_t>(shortTo)) << shortTo;
      EXPECT_EQ(outcome.error, 0) << shortTo;
      EXPECT_EQ(testing::ReadFile(dir / "file"), std::string("abcdefg").substr(0, outcome.written))
          << shortTo;
    }
  }
  // The host's own gathered write; and one run alone is a plain write.
  ASSERT_EQ(::ftruncate(descriptor, 0), 0);
  ASSERT_EQ(::lseek(descriptor, 0, SEEK_SET), 0);
  EXPECT_TRUE(WriteAll(RealSystemCalls(), descriptor, "abc", "defg").complete);
  EXPECT_TRUE(WriteAll(RealSystemCalls(), descriptor, "", "hi").complete);
  EXPECT_TRUE(WriteAll(RealSystemCalls(), descriptor, "jk", "").complete);
  EXPECT_EQ(testing::ReadFile(dir / "file"), "abcdefghijk");
}

TEST_F(HostCallsTest, AnEndingSignalEndsTheTriesAndAnUninterruptedCallLeavesItNoted) {
  testing::FaultySystemCalls calls;
  calls.Plan(Fault{.call = Call::kRead, .error = EINTR});
  int acted = 0;
  const auto act = [&] { ++acted; };
  HostCalls host(calls, act);
  char buffer[4];
  signals::Note(SIGTERM);
  try {
    host.Read(descriptor, buffer, sizeof buffer);
    ADD_FAILURE() << "the read went on after the ending signal";
  } catch (const RunEnding& ending) {
    EXPECT_EQ(ending.signal(), SIGTERM);
  }
  EXPECT_EQ(calls.Count(Call::kRead), 1);
  EXPECT_EQ(acted, 0);
  // A call that worked asks nothing of the note: the run acts on it where it looks next.
  signals::Note(SIGINT);
  EXPECT_EQ(host.Read(descriptor, buffer, sizeof buffer), 4);
  EXPECT_EQ(signals::TakeEnding(), SIGINT);
}

// A scan that a signal cuts off after it has added some of the entries.
class ScanCutOnce : public testing::FaultySystemCalls {
 public:
  int ReadDirectory(const std::string& path, DirectoryEntries& entries) override {
    const int scanned = FaultySystemCalls::ReadDirectory(path, entries);
    if (cut_++ > 0) return scanned;
    errno = EINTR;
    return -1;
  }

 private:
  int cut_ = 0;
};

TEST_F(HostCallsTest, AScanMadeAgainHoldsEachEntryOnce) {
  testing::WriteFile(dir / "other", "");
  ScanCutOnce calls;
  DirectoryEntries entries;
  entries.Add("stale", DirectoryEntries::Kind::kRegular);
  ASSERT_EQ(HostCalls(calls).ReadDirectory(dir.path(), entries), 0);
  EXPECT_EQ(calls.Count(Call::kReadDirectory), 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries.name(0), entries.name(1));
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_NE(entries.name(i), "stale");
}

TEST_F(HostCallsTest, AnInterruptedCloseHasClosedAndIsNeverMadeAgain) {
  testing::FaultySystemCalls calls;
  const auto act = [] { ADD_FAILURE() << "acted on a signal for a close"; };
  HostCalls host(calls, act);
  const int first = ::dup(descriptor);
  const int second = ::dup(descriptor);
  const auto failing = [](int closed, int error) {
    return Fault{.call = Call::kClose,
                 .error = error,
                 .pathPart = "fd" + std::to_string(closed),
                 .wholePath = true};
  };
  calls.Plan(failing(first, EINTR));
  calls.Plan(failing(second, EIO));
  EXPECT_EQ(host.Close(first), 0);
  EXPECT_EQ(calls.Count(Call::kClose), 1);
  EXPECT_EQ(host.Close(second), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(calls.Count(Call::kClose), 2);
  EXPECT_EQ(::fcntl(first, F_GETFD), -1);
  EXPECT_EQ(::fcntl(second, F_GETFD), -1);
}

TEST_F(HostCallsTest, TheReapOfAKilledChildGoesOnThroughAnEndingSignal) {
  testing::FaultySystemCalls calls;
  calls.Plan(Fault{.call = Call::kWaitProcess, .error = EINTR});
  const pid_t child = StartWaitingChild();
  ASSERT_GT(child, 0);
  ::kill(child, SIGKILL);
  signals::Note(SIGTERM);
  int status = 0;
  EXPECT_EQ(HostCalls(calls).ReapKilled(child, &status), child);
  EXPECT_EQ(calls.Count(Call::kWaitProcess), 2);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(signals::TakeEnding(), SIGTERM);
}

}  // namespace
}  // namespace talmero
