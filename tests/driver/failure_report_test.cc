// The failure report of the real program without a terminal: its last line names the cause.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "support/board.h"
#include "support/run_detached.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::DetachedOptions;
using testing::DetachedResult;
using testing::MakeBoard;
using testing::RunDetached;
using testing::TempDir;
using testing::WriteFile;

struct Case {
  const char* name;
  std::function<void(const std::string& root, DetachedOptions& options)> prepare;
  std::string lastLine;  // a regular expression
  int files = 3;
  int lines = 4;
};

// A board in `root`, changed by the case, then run.
DetachedResult RunCase(const Case& item, const std::string& root) {
  MakeBoard(root, item.files, item.lines);
  DetachedOptions options{.workingDirectory = root};
  item.prepare(root, options);
  return RunDetached({TALMERO_PROGRAM, "TALMERO.CFG"}, options);
}

void ExpectReport(const Case& item, const DetachedResult& result) {
  EXPECT_EQ(result.exitStatus, 1) << item.name;
  EXPECT_EQ(result.out, "") << item.name;
  const std::string last = testing::LastLine(result.err);
  EXPECT_TRUE(std::regex_match(last, std::regex(item.lastLine)))
      << item.name << "\nlast line: " << last << "\nstandard error:\n"
      << result.err;
}

TEST(FailureReportTest, TheLastLineNamesTheOperationThePathAndTheCause) {
  const std::string shortOrFull =
      "(File too large|No space left on device|"
      "Only [0-9]+ of [0-9]+ bytes written \\(disk full or file size limit\\))";
  const Case cases[] = {
      {"a missing output directory",
       [](const std::string& root, DetachedOptions&) { std::filesystem::remove(root + "/out"); },
       "talmero: cannot create OUT/M0000000\\.TXT: No such file or directory"},
      {"a read-only .TXT file in the way",
       [](const std::string& root, DetachedOptions&) {
         WriteFile(root + "/out/M0000001.TXT", "kept\r\n");
         ::chmod((root + "/out/M0000001.TXT").c_str(), 0444);
       },
       // Looked at before any open: the same words for every user.
       "talmero: cannot create out/M0000001\\.TXT: Read-only file \\(no write permission for its "
       "owner\\)"},
      {"a one-line .SDA file",
       [](const std::string& root, DetachedOptions&) {
         WriteFile(root + "/in/M0000001.SDA", "a single line\r\n");
       },
       "talmero: cannot read in/M0000001\\.SDA: Fewer than two lines"},
      {"a file-size limit",
       [](const std::string&, DetachedOptions& options) { options.fileSizeLimit = 100000; },
       "talmero: cannot write to out/M0000000\\.TXT: " + shortOrFull, 3,
       8000},  // about 150 KB a file, written in several pieces
      {"a trailing blank after NEWDIR",
       [](const std::string& root, DetachedOptions&) {
         WriteFile(root + "/TALMERO.CFG", "NEWDIR in \r\nOUTDIR out\r\n");
       },
       "talmero: no work list: dir IN \\\\\\*\\.sda > sdafile\\.doc said "
       "\"Invalid number of parameters\""},
      {"a key without a blank",
       [](const std::string& root, DetachedOptions&) {
         WriteFile(root + "/TALMERO.CFG", "NEWDIR in\r\nOUTDIR\tout\r\n");
       },
       "talmero: TALMERO\\.CFG:2: OUTDIR without a blank before its value"},
      {"a missing command interpreter",
       [](const std::string&, DetachedOptions& options) {
         options.environment = {"COMSPEC=/no/such/COMMAND.COM"};
       },
       "talmero: cannot run /no/such/COMMAND\\.COM: No such file or directory"},
      {"an interpreter that fails without a word",
       [](const std::string&, DetachedOptions& options) {
         options.environment = {"COMSPEC=/bin/false"};
       },
       "talmero: no work list: dir IN\\\\\\*\\.sda > sdafile\\.doc ended with exit status 1"},
      {"an interpreter that does its work but makes no listing",
       [](const std::string&, DetachedOptions& options) {
         options.environment = {"COMSPEC=/bin/true"};
       },
       "talmero: cannot open SDAFILE\\.DOC: No such file or directory"},
  };
  for (const Case& item : cases) {
    TempDir root;
    ExpectReport(item, RunCase(item, root.path()));
  }
}

TEST(FailureReportTest, AFullDiskOnASmallFileSystem) {
  if (const std::string why = testing::WhySmallDisksAreRefused(); !why.empty()) {
    GTEST_SKIP() << "this process may not mount a small file system in a mount namespace of "
                    "its own: "
                 << why;
  }
  const Case item{"a full disk under the output directory",
                  [](const std::string& root, DetachedOptions& options) {
                    options.smallDisk = testing::SmallDisk{root + "/out", 32768};
                  },
                  "talmero: cannot (create|write to) out/M00000[0-9][0-9]\\.TXT: "
                  "(No space left on device|"
                  "Only [0-9]+ of [0-9]+ bytes written \\(disk full or file size limit\\))",
                  12, 400};  // about 7 KB a file: a few fit on the disk
  TempDir root;
  ExpectReport(item, RunCase(item, root.path()));
}

// A copy of the program and its interpreter where any user may run them, for a user who
// may not reach the build tree (a checkout in /root).
std::string ReachableProgram(const std::string& directory) {
  std::filesystem::create_directory(directory);
  for (const char* program : {TALMERO_PROGRAM, TALMERO_COMMAND}) {
    std::filesystem::copy_file(
        program, directory + "/" + std::filesystem::path(program).filename().string());
  }
  return directory + "/" + std::filesystem::path(TALMERO_PROGRAM).filename().string();
}

TEST(FailureReportTest, ABoardRootThatTheUserCannotWrite) {
  const std::optional<testing::User> user = testing::UnprivilegedUser();
  if (!user) GTEST_SKIP() << "this machine has no unprivileged user (nobody) to run as";
  TempDir place;
  ::chmod(place.path().c_str(), 0755);  // reachable by the user, as a board's parent is
  const std::string program = ReachableProgram(place / "bin");
  const std::string root = place / "board";
  MakeBoard(root, 3, 4);
  ::chmod(root.c_str(), 0555);  // the user may read it, list it and enter it, not write it
  const DetachedResult result =
      RunDetached({program, "TALMERO.CFG"}, {.workingDirectory = root, .user = user});
  ::chmod(root.c_str(), 0755);
  // The interpreter tells the run what the host said of the listing it could not create.
  ExpectReport({"a board root the user cannot write", nullptr,
                "talmero: cannot create SDAFILE\\.DOC: Permission denied"},
               result);
}

}  // namespace
}  // namespace talmero
