// The real program without a terminal, run as a user without privileges: directories that may
// be entered but not read, and the report on standard error in the locale's character set.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/run_detached.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::DetachedResult;
using testing::Exists;
using testing::MakeBoard;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::User;
using testing::WriteFile;

// Mode 0333: its owner, the run's user, may enter it and make names in it, nobody may read it
// (as a board root of mode 0733 owned by another user is for the run's user).
constexpr mode_t kEnterNotRead = 0333;

// A board that belongs to the unprivileged user (this process's own, or "nobody" for root),
// in a place that user can reach, with directories made unreadable for the run and readable
// again before the test looks at them and removes them.
class UnreadableBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user = testing::UnprivilegedUser();
    if (!user) GTEST_SKIP() << "this machine has no unprivileged user (nobody) to run as";
    ::chmod(place.path().c_str(), 0755);  // reachable by the user, as a board's parent is
    MakeBoard(root, 3, 4);
  }
  void TearDown() override {
    for (const std::string& directory : unreadable) ::chmod(directory.c_str(), 0755);
  }

  // Makes the directory in the board, when it is not there; the runs find it unreadable.
  void MakeUnreadable(const std::string& directory) {
    if (!Exists(directory)) MakeDirectory(directory);
    unreadable.push_back(directory);
  }

  DetachedResult Run(const std::string& configuration = "TALMERO.CFG") {
    GiveToUser(root);
    for (const std::string& directory : unreadable) ::chmod(directory.c_str(), kEnterNotRead);
    DetachedResult result = testing::RunDetached({TALMERO_PROGRAM, configuration},
                                                 {.workingDirectory = root, .user = *user});
    for (const std::string& directory : unreadable) ::chmod(directory.c_str(), 0755);
    return result;
  }

  void GiveToUser(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), user->uid, user->gid), 0) << path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), user->uid, user->gid), 0) << entry.path();
    }
  }

  std::optional<User> user;
  TempDir place;
  const std::string root = place / "board";
  std::vector<std::string> unreadable;
};

TEST_F(UnreadableBoardTest, AnExactMissWhileFindingIsAccessDeniedWithItsPath) {
  struct Case {
    const char* name;
    std::string configuration;  // the file that the program is started with
    std::string lastLine;
  };
  const Case cases[] = {
      // The file is conf/talmero.cfg: only its exact name could be tried.
      {"a configuration file in other letters", "CONF/TALMERO.CFG",
       "talmero: cannot read directory conf: Permission denied"},
      // The inbound directory is opus/in; the interpreter tries OPUS/IN and tells the run why
      // it could not.
      {"a directory on the way", "OPUS.CFG",
       "talmero: cannot read directory opus: Permission denied"},
  };
  MakeUnreadable(root + "/conf");
  WriteFile(root + "/conf/talmero.cfg", "NEWDIR in\r\nOUTDIR out\r\n");
  MakeDirectory(root + "/opus");
  std::filesystem::rename(root + "/in", root + "/opus/in");
  MakeUnreadable(root + "/opus");
  WriteFile(root + "/OPUS.CFG", "NEWDIR opus\\in\r\nOUTDIR out\r\n");
  for (const Case& item : cases) {
    const DetachedResult result = Run(item.configuration);
    EXPECT_EQ(result.exitStatus, 1) << item.name;
    EXPECT_EQ(testing::LastLine(result.err), item.lastLine) << item.name << "\n" << result.err;
    EXPECT_FALSE(Exists(root + "/out/M0000000.TXT")) << item.name;
  }
}

TEST_F(UnreadableBoardTest, FilesAreMadeUnderTheirNamesAsGivenWhereNothingCanBeRead) {
  WriteFile(root + "/TALMERO.CFG", "NEWDIR in\r\nOUTDIR out\r\nLOGDIR logs\\act.log\r\n");
  MakeUnreadable(root + "/out");
  MakeUnreadable(root + "/logs");
  for (int run = 1; run <= 2; ++run) {  // the second one replaces and appends to what is there
    const DetachedResult result = Run();
    EXPECT_EQ(result.exitStatus, 0) << run << "\n" << result.err;
    EXPECT_EQ(result.err, "") << run;
  }
  for (int i = 0; i < 3; ++i) {
    const std::string name = testing::SdaName(i);
    EXPECT_EQ(ReadFile(root + "/out/" + name + ".TXT"), testing::Converted(name, 4)) << name;
  }
  const std::string log = ReadFile(root + "/logs/ACT.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << log;
}

TEST_F(UnreadableBoardTest, ABoardRootThatCannotBeReadTakesNoTurnAndFails) {
  MakeUnreadable(root);
  const DetachedResult result = Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(testing::LastLine(result.err), "talmero: cannot open directory .: Permission denied")
      << result.err;
  EXPECT_FALSE(Exists(root + "/out/M0000000.TXT"));
  EXPECT_FALSE(testing::ExistsInAnyCase(root + "/sdafile.doc"));
}

// A command interpreter whose screen output holds control bytes, code page 437 bytes that are
// no UTF-8 ("\201\341", the PC's "üß") and UTF-8 ("\303\251", é); it fails every command.
constexpr char kStrangeInterpreter[] =
    "#!/bin/sh\n"
    "printf 'say \\033[2J\\001 \\201\\341 \\303\\251\\n'\n"
    "exit 1\n";

TEST(ReportCharacterSetTest, BytesTheLocaleCannotShowAreGlyphsAndNoControlByteGoesOutRaw) {
  struct Case {
    const char* locale;
    std::string row;    // the interpreter's line on the final screen, as reported
    std::string cause;  // the same line in the cause
  };
  const Case cases[] = {
      {"C.UTF-8", "say \u2190[2J\u263a \u00fc\u00df \u00e9", "say ?[2J? \u00fc\u00df \u00e9"},
      // \201 is a control character in Latin-1 (its glyph ü is \374 there); \341 is á.
      {"en_US.ISO-8859-1", "say ?[2J? \374\341 \303\251", "say ?[2J? \374\341 \303\251"},
      {"C", "say ?[2J? ?? ??", "say ?[2J? ?? ??"},
  };
  for (const Case& item : cases) {
    const locale_t made = ::newlocale(LC_ALL_MASK, item.locale, locale_t{});
    if (made == locale_t{}) {
      std::printf("skipped %s: the locale is not made (scripts/test.sh makes it as root)\n",
                  item.locale);
      continue;
    }
    ::freelocale(made);
    TempDir root;
    MakeBoard(root.path(), 1, 2);
    WriteFile(root / "strange.sh", kStrangeInterpreter);
    ::chmod((root / "strange.sh").c_str(), 0755);
    const DetachedResult result = testing::RunDetached(
        {TALMERO_PROGRAM, "TALMERO.CFG"},
        {.workingDirectory = root.path(),
         .environment = {"COMSPEC=" + root / "strange.sh", std::string("LC_ALL=") + item.locale}});
    EXPECT_EQ(result.exitStatus, 1) << item.locale;
    EXPECT_NE(result.err.find("\n" + item.row + "\n"), std::string::npos) << item.locale << "\n"
                                                                          << result.err;
    EXPECT_EQ(testing::LastLine(result.err),
              "talmero: no work list: dir IN\\*.sda > sdafile.doc said \"" + item.cause + "\"")
        << item.locale;
    for (const char byte : result.err) {
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20)
          << item.locale << ": control byte " << int{byte};
    }
  }
}

}  // namespace
}  // namespace talmero
