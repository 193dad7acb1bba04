#include "files/line_reader.h"

#include <gtest/gtest.h>

#include <memory>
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

// Hands out the bytes in the pieces given, one piece a read: each piece is one read-ahead block.
// With `knowsEnd`, it tells that nothing is left once the last piece is out, as a disk file's
// source does.
class PiecesSource : public ByteSource {
 public:
  explicit PiecesSource(std::vector<std::string> pieces, bool knowsEnd = false)
      : pieces_(std::move(pieces)), knowsEnd_(knowsEnd) {}
  size_t Read(char* buffer, size_t size) override {
    if (next_ == pieces_.size()) return 0;
    const std::string& piece = pieces_[next_++];
    EXPECT_LE(piece.size(), size);
    piece.copy(buffer, piece.size());
    return piece.size();
  }
  bool AtKnownEnd() const override { return knowsEnd_ && next_ == pieces_.size(); }

 private:
  std::vector<std::string> pieces_;
  bool knowsEnd_;
  size_t next_ = 0;
};

// The text as a copy takes it: the plain lines of each block as they stand (as they lie in the
// block), the others one by one with CR LF; or every line one by one.
std::string CopiedText(const std::vector<std::string>& pieces, bool plain) {
  LineReader reader(std::make_unique<PiecesSource>(pieces));
  std::string text;
  while (!reader.AtEnd()) {
    if (plain) {
      text += reader.TakePlainLines();
      if (reader.AtEnd()) break;
    }
    reader.AppendLine(text);
    text += "\r\n";
  }
  return text;
}

TEST(LineReaderTest, PlainLinesAreTakenAsTheyStandUpToTheBlocksLastLine) {
  struct Case {
    const char* what;
    std::string block;       // the first block read
    std::string taken;       // what AppendPlainLines takes of it
    bool lastBlock = false;  // the source knows that nothing follows it; else an LF does
  };
  const std::string x255 = Repeat('x', 255);
  const std::vector<Case> cases = {
      {"not the block's last line", "a\r\nb\r\nc\r\n", "a\r\nb\r\n"},
      {"nor a line without its end", "a\r\nb\r\nc", "a\r\nb\r\n"},
      {"empty lines", "\r\n\r\nx", "\r\n\r\n"},
      {"a line of 255 characters", x255 + "\r\ny", x255 + "\r\n"},
      {"not one of 256", "x" + x255 + "\r\ny\r\nz", ""},
      {"not one with LFs behind", "a\r\nb\r\n\nc\r\nd", "a\r\n"},
      {"not one with an LF inside", "a\r\nb\nc\r\nd\r\ne", "a\r\n"},
      {"not one that ends in an LF", "a\r\nb\n\r\nd\r\ne", "a\r\n"},
      {"not one ended by a CR alone", "a\r\nb\rc\r\nd", "a\r\n"},
      {"the last before a Ctrl-Z, which ends the data",
       "a\r\nb\r\n\x1a"
       "c\r\nd",
       "a\r\nb\r\n"},
      {"the block's last line where nothing follows", "a\r\nb\r\n", "a\r\nb\r\n", true},
      {"but not one ended by its CR alone", "a\r\nb\r", "a\r\n", true},
      {"nor one without a line end", "a\r\nb\r\nc", "a\r\nb\r\n", true},
      {"a line of 255 characters that ends the data", x255 + "\r\n", x255 + "\r\n", true},
      {"not one with Ctrl-Z inside", "a\r\nb\x1a\r\nc\r\nd", "a\r\n"},
      {"nothing without a line end", "abc", ""},
      {"nothing in an empty block", "", ""},
  };
  for (const Case& item : cases) {
    const std::vector<std::string> blocks = item.lastBlock
                                                ? std::vector<std::string>{item.block}
                                                : std::vector<std::string>{item.block, "\n"};
    LineReader reader(std::make_unique<PiecesSource>(blocks, item.lastBlock));
    reader.AtEnd();  // reads the first block
    std::string taken = "before|";
    reader.AppendPlainLines(taken);
    EXPECT_EQ(taken, "before|" + item.taken) << item.what;
    // The rest reads on from right behind what was taken, as line by line.
    std::string rest = taken.substr(7);
    while (!reader.AtEnd()) rest += reader.ReadLine() + "\r\n";
    EXPECT_EQ(rest, CopiedText(blocks, false)) << item.what;
  }
}

TEST(LineReaderTest, PlainLinesGiveWhatLineByLineGivesWhereverTheBlocksEnd) {
  const std::string x255 = Repeat('x', 255);
  const std::vector<std::string> texts = {
      "one\r\ntwo\r\nthree\r\n",
      "one\r\n\ntwo\r\n\n\nthree\r\n",
      "one\rtwo\r\n\r\nthree\n\rfour\r\n",
      x255 + "\r\n" + x255 + "y\r\n" + Repeat('z', 254) + "\n\r\nend\r\n",
      // The CR LF behind a piece that ends in an LF starts the next piece, which is then cut
      // at 255 characters.
      Repeat('z', 254) + "\n\r\n" + Repeat('w', 254) + "\r\nend\r\n",
      "a\r\nb\r\n\x1a"
      "c\r\n",
      "a\r\n\r\n\r\n\n\r\nb",
  };
  for (const std::string& text : texts) {
    // Every split into blocks of one size, so that a block ends at every byte once.
    for (size_t size = 1; size <= text.size() + 1; ++size) {
      std::vector<std::string> pieces;
      for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
      EXPECT_EQ(CopiedText(pieces, true), CopiedText(pieces, false))
          << "blocks of " << size << " in " << text;
    }
  }
}

TEST(LineReaderTest, PlainLinesGiveWhatLineByLineGivesInLongBlocks) {
  // Plain lines of many lengths, up to 255 characters, with one disturbance put at every
  // place among them, read in blocks of sizes around the 64 bytes that plain lines are taken by.
  std::string plain;
  for (size_t length : {0, 1, 62, 63, 64, 65, 3, 126, 127, 255, 5, 254, 0, 70}) {
    plain += Repeat(static_cast<char>('a' + length % 26), length) + "\r\n";
  }
  plain += "tail\r\n";
  const std::vector<std::string> disturbances = {"\n",
                                                 "\r",
                                                 "\n\n",
                                                 "\r\n\n",
                                                 "\n\r",
                                                 "\x1a",
                                                 Repeat('y', 256) + "\r\n",
                                                 Repeat('y', 255) + "\r\n\n"};
  for (const std::string& disturbance : disturbances) {
    for (size_t place = 0; place <= plain.size(); place += 3) {
      std::string text = plain;
      text.insert(place, disturbance);
      for (size_t size : {64, 65, 127, 128, 129, 200, 1000}) {
        std::vector<std::string> pieces;
        for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
        ASSERT_EQ(CopiedText(pieces, true), CopiedText(pieces, false))
            << "blocks of " << size << ", " << ::testing::PrintToString(disturbance) << " at "
            << place;
      }
    }
  }
}

}  // namespace
}  // namespace talmero
