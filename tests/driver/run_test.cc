/*
 * Checks how the program's arguments become one name, by running CommandTail over a table of
 * argument lists that start with the program's own name.
 */
#include <gtest/gtest.h>

#include "driver/program.h"

namespace talmero {
namespace {

TEST(CommandTailTest, ArgumentsBecomeOneNameWithoutLeadingBlanks) {
  struct Case {
    std::vector<const char*> arguments;
    std::string tail;
  };
  // Only spaces at the front go: the two after "my.cfg" stay, and so does a lone tab.
  for (const Case& item : std::initializer_list<Case>{
           {{"talmero"}, ""},
           {{"talmero", "   "}, ""},
           {{"talmero", "", " "}, ""},
           {{"talmero", "TALMERO.CFG"}, "TALMERO.CFG"},
           {{"talmero", "  my.cfg  "}, "my.cfg  "},
           {{"talmero", "two", "words"}, "two words"},
           {{"talmero", "\t"}, "\t"},
           {{"talmero", " ", "x"}, "x"},
       }) {
    EXPECT_EQ(CommandTail(static_cast<int>(item.arguments.size()), item.arguments.data()),
              item.tail)
        << item.tail;
  }
}

}  // namespace
}  // namespace talmero
