/*
 * Feeds command lines to ParseCommandLine and compares the word, the arguments and the redirection
 * it finds, or expects it to refuse the line.
 */
#include "command/command_line.h"

#include <gtest/gtest.h>

namespace talmero {
namespace {

TEST(CommandLineTest, TakesTheLineApart) {
  struct Case {
    const char* line;
    const char* word;
    std::vector<std::string> arguments;
    std::optional<std::string> target;
  };
  // A separator ends the command word and stays at the front of the argument, so "dir\\*.sda"
  // gives "dir" and "\\*.sda". Of two redirections the later target counts. An empty line is
  // parsed into an empty word, not refused.
  for (const Case& item : std::initializer_list<Case>{
           {"dir C:\\BBS\\IN\\*.sda > sdafile.doc", "dir", {"C:\\BBS\\IN\\*.sda"}, "sdafile.doc"},
           {"dir\\*.sda > sdafile.doc", "dir", {"\\*.sda"}, "sdafile.doc"},
           {"dir/in/*.sda>list.txt", "dir", {"/in/*.sda"}, "list.txt"},
           {"dir   C:\\IN\\*.sda > sdafile.doc", "dir", {"C:\\IN\\*.sda"}, "sdafile.doc"},
           {"ren temp.lst sdafile.doc", "ren", {"temp.lst", "sdafile.doc"}, std::nullopt},
           {"del *.$$$", "del", {"*.$$$"}, std::nullopt},
           {"DIR > a > b", "DIR", {}, "b"},
           {"  dir", "dir", {}, std::nullopt},
           {"", "", {}, std::nullopt},
       }) {
    const std::optional<CommandLine> parsed = ParseCommandLine(item.line);
    ASSERT_TRUE(parsed) << item.line;
    EXPECT_EQ(parsed->word, item.word) << item.line;
    EXPECT_EQ(parsed->arguments, item.arguments) << item.line;
    EXPECT_EQ(parsed->redirectTarget, item.target) << item.line;
  }
}

TEST(CommandLineTest, RedirectionWithoutATargetIsRefused) {
  // A target of blanks is no target, and neither is a second sign: in ">> > x" the first
  // redirection has nothing to write to.
  EXPECT_FALSE(ParseCommandLine("dir >"));
  EXPECT_FALSE(ParseCommandLine("dir >   "));
  EXPECT_FALSE(ParseCommandLine("dir >> > x"));
  const auto append = ParseCommandLine("dir >> log.txt");
  ASSERT_TRUE(append);
  EXPECT_TRUE(append->appendToTarget);
}

}  // namespace
}  // namespace talmero
