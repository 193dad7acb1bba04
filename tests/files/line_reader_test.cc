#include "files/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/run_error.h"
#include "files/text_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // what the AtEndOfFile / ReadLine loop reads back
};

std::string Repeat(char c, size_t count) { return std::string(count, c); }

const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"last line without CR", "abc", {"abc"}},
      {"CR LF", "abc\r\n", {"abc"}},
      {"CR alone ends a line", "abc\rdef\r", {"abc", "def"}},
      {"all LFs behind a CR are skipped", "abc\r\n\n\ndef\r\n", {"abc", "def"}},
      {"LF alone stays in the line", "abc\ndef\r\n", {"abc\ndef"}},
      {"CR behind an LF belongs to the line", "abc\n\rdef\r\n", {"abc\n\rdef"}},
      {"LF-only lines", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"CR at the start gives an empty line", "\r\nabc\r\n", {"", "abc"}},
      {"ends in an empty line", "abc\r\n\r\n", {"abc", ""}},
      {"Ctrl-Z ends the data",
       std::string("abc\r\n\x1a"
                   "def\r\n"),
       {"abc"}},
      {"Ctrl-Z inside a line",
       std::string("ab\x1a"
                   "c\r\n"),
       {"ab"}},
      {"Ctrl-Z first",
       std::string("\x1a"
                   "abc\r\n"),
       {}},
      {"NUL and high bytes pass",
       std::string("a\0b\x80\xff\t\r\n", 8),
       {std::string("a\0b\x80\xff\t", 6)}},
      {"exactly 255 characters take their line end",
       Repeat('x', 255) + "\r\n\n" + "y\r\n",
       {Repeat('x', 255), "y"}},
      {"300 characters come back in two pieces",
       Repeat('x', 255) + Repeat('z', 45) + "\r\n",
       {Repeat('x', 255), Repeat('z', 45)}},
      {"510 characters without a line end",
       Repeat('a', 255) + Repeat('b', 255),
       {Repeat('a', 255), Repeat('b', 255)}},
      {"piece ending in LF keeps the CR behind it",
       Repeat('x', 254) + "\n\rz\r\n",
       {Repeat('x', 254) + "\n", "\rz"}},
      {"255 characters, then Ctrl-Z", Repeat('q', 255) + "\x1a", {Repeat('q', 255)}},
      {"line end across the read-ahead block",
       Repeat('a', LineReader::kBlockSize - 1) + "\r\nb\r\n",
       {}},  // filled in by the test: pieces of 255, then "b"
  };
  return cases;
}

std::vector<std::string> ReadBack(const std::string& bytes, const TempDir& dir) {
  WriteFile(dir / "LINES.TXT", bytes);
  NameResolver names;
  testing::TestConsole console;
  TextFiles files(names, console);
  files.OpenTextFile(1, dir / "LINES.TXT", FileMode::kInput);
  std::vector<std::string> lines;
  while (!files.AtEndOfFile(1)) lines.push_back(files.ReadLine(1));
  // At the end, reading raises InputPastEnd again and again without moving.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      files.ReadLine(1);
      ADD_FAILURE() << "ReadLine past the end did not raise";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::kInputPastEnd);
    }
    EXPECT_TRUE(files.AtEndOfFile(1));
  }
  return lines;
}

TEST(LineReaderTest, ReadsLinesUnderTheLineRules) {
  TempDir dir;
  for (const LineCase& item : LineCases()) {
    std::vector<std::string> expected = item.lines;
    if (std::string_view(item.name) == "line end across the read-ahead block") {
      const size_t total = LineReader::kBlockSize - 1;
      for (size_t done = 0; done < total; done += 255) {
        expected.push_back(Repeat('a', std::min<size_t>(255, total - done)));
      }
      expected.push_back("b");
    }
    EXPECT_EQ(ReadBack(item.bytes, dir), expected) << item.name;
  }
}

TEST(LineReaderTest, PiecesOfALongLineJoinBackToIt) {
  TempDir dir;
  std::string line;
  for (int i = 0; i < 1000; ++i) line += static_cast<char>('a' + i % 26);
  line.insert(254, "\n\r");  // an LF as the 255th character, a CR as the 256th
  const std::vector<std::string> pieces = ReadBack(line + "\r\nnext\r\n", dir);
  ASSERT_GE(pieces.size(), 2u);
  std::string joined;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 255u);
    joined += pieces[i];
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(pieces.back(), "next");
}

}  // namespace
}  // namespace talmero
