/*
 * Checks how the text of a configuration file becomes the four settings strings, and which error
 * number is raised when it cannot. Both tests make a temporary directory current, write
 * TALMERO.CFG there and read it as file 1 through a new NameResolver, console and TextFiles. One
 * table then compares the settings field by field, while the other expects a RunError.
 */
#include "config/configuration.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::TempDir;
using testing::WriteFile;

struct ConfigCase {
  const char* name;
  std::string file;
  // The values stand in the order newDir, outDir, logDir, logFile.
  Settings expected;
};

TEST(ConfigurationTest, ReadsTheKeysByTheirRules) {
  // "REM " and 251 x make exactly 255 characters, so the next piece starts with NEWDIR in column 1
  // and counts as a key line.
  const std::string longLine = "REM " + std::string(251, 'x') + "NEWDIR c:\\piece";
  // A value starts at the line's first blank and keeps it, so "NEWDIRECTORY c:\in" gives "
  // C:\IN\", and a tab does not count as a blank. Directories gain a closing backslash unless they
  // have one, and an unset directory is just that backslash. logFile is logDir without its first
  // character.
  const std::vector<ConfigCase> cases = {
      {"empty file", "", {"\\", "\\", "", ""}},
      {"all three keys",
       "NEWDIR c:\\inbound\r\nOUTDIR C:\\OUT\\\r\nLOGDIR c:\\logs\\activity.log\r\n",
       {" C:\\INBOUND\\", " C:\\OUT\\", " C:\\LOGS\\ACTIVITY.LOG", "C:\\LOGS\\ACTIVITY.LOG"}},
      {"key in any case", "newdir c:\\a\r\nNewDir c:\\b\r\n", {" C:\\B\\", "\\", "", ""}},
      {"a key that only begins a word",
       "NEWDIRECTORY c:\\in\r\nLOGDIRS x.log\r\n",
       {" C:\\IN\\", "\\", " X.LOG", "X.LOG"}},
      {"key not in column 1", " NEWDIR c:\\in\r\n\tOUTDIR c:\\out\r\n", {"\\", "\\", "", ""}},
      {"blanks after the key", "NEWDIR   c:\\in\r\n", {"   C:\\IN\\", "\\", "", ""}},
      {"trailing blanks", "OUTDIR d:\\out   \r\n", {"\\", " D:\\OUT   \\", "", ""}},
      {"a tab, then a blank further on", "NEWDIR\tc:\\in x\r\n", {" X\\", "\\", "", ""}},
      {"LOGDIR with one blank only", "LOGDIR \r\n", {"\\", "\\", " ", ""}},
      {"repeated key: the last counts", "OUTDIR a\r\nOUTDIR b\r\n", {"\\", " B\\", "", ""}},
      {"comments and short lines", "; comment\r\nNEW\r\n\r\nLOG\r\n", {"\\", "\\", "", ""}},
      {"Ctrl-Z ends the file", "NEWDIR a\r\n\x1aOUTDIR b\r\n", {" A\\", "\\", "", ""}},
      {"a line over 255 characters comes in pieces",
       longLine + "\r\n",
       {" C:\\PIECE\\", "\\", "", ""}},
      {"only a to z change case", "NEWDIR c:\\\xe4\xc4z\r\n", {" C:\\\xe4\xc4Z\\", "\\", "", ""}},
  };
  TempDir dir;
  CurrentDirectory here(dir.path());
  for (const ConfigCase& item : cases) {
    WriteFile("TALMERO.CFG", item.file);
    NameResolver names;
    testing::TestConsole console;
    TextFiles files(names, console);
    // The file was written as TALMERO.CFG, so the lower-case name also has to be resolved.
    const Settings settings = ReadConfiguration(files, 1, "talmero.cfg");
    EXPECT_EQ(settings.newDir, item.expected.newDir) << item.name;
    EXPECT_EQ(settings.outDir, item.expected.outDir) << item.name;
    EXPECT_EQ(settings.logDir, item.expected.logDir) << item.name;
    EXPECT_EQ(settings.logFile, item.expected.logFile) << item.name;
    EXPECT_TRUE(files.IsOpen(1)) << item.name;  // left for the caller to close
  }
}

TEST(ConfigurationTest, Failures) {
  TempDir dir;
  CurrentDirectory here(dir.path());
  struct Case {
    const char* name;
    std::string file;
    const char* configName;
    ErrorNumber expected;
  };
  for (const Case& item : std::initializer_list<Case>{
           {"a key line without a blank", "NEWDIR=c:\\in\r\n", "TALMERO.CFG",
            ErrorNumber::kIllegalFunctionCall},
           {"a key and a tab only", "OUTDIR\tc:\\out\r\n", "TALMERO.CFG",
            ErrorNumber::kIllegalFunctionCall},
           {"missing file", "", "MISSING.CFG", ErrorNumber::kFileNotFound},
           {"missing directory", "", "NODIR\\TALMERO.CFG", ErrorNumber::kPathNotFound},
       }) {
    // TALMERO.CFG is written in every case; the last two fail because they ask for another name. A
    // missing directory is told apart from a missing file.
    WriteFile("TALMERO.CFG", item.file);
    NameResolver names;
    testing::TestConsole console;
    TextFiles files(names, console);
    try {
      ReadConfiguration(files, 1, item.configName);
      // Reached only if nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << item.name;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), item.expected) << item.name;
    }
  }
}

}  // namespace
}  // namespace talmero
