// Random .SDA contents converted by the real program give exactly the bytes that a reference
// reader, written here from the line rules alone, computes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace talmero {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr size_t kPiece = 255;

// The lines of a text file: the data end at the first Ctrl-Z; a CR ends a line unless the
// physical line so far ends in an LF, and takes the LFs behind it along; a line holds at most
// 255 characters, the rest of a longer physical line following as further lines.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::string physical;  // the current physical line, across its pieces
  std::string piece;
  size_t i = 0;
  auto skipLineFeeds = [&] {
    while (i < data.size() && data[i] == kLf) ++i;
  };
  while (i < data.size()) {
    const char c = data[i];
    if (c == kCr && (physical.empty() || physical.back() != kLf)) {
      lines.push_back(piece);
      piece.clear();
      physical.clear();
      ++i;
      skipLineFeeds();
      continue;
    }
    piece += c;
    physical += c;
    ++i;
    if (piece.size() == kPiece) {
      lines.push_back(piece);
      piece.clear();
      // The line end right behind a full piece is its own, unless the CR is ordinary there.
      if (i < data.size() && data[i] == kCr && physical.back() != kLf) {
        ++i;
        skipLineFeeds();
        physical.clear();
      }
    }
  }
  if (!piece.empty()) lines.push_back(piece);
  return lines;
}

std::string ReferenceTxt(const std::vector<std::string>& lines) {
  std::string txt = lines[1] + "\r\n" + lines[0] + "\r\n";
  for (size_t n = 2; n < lines.size(); ++n) txt += lines[n] + "\r\n";
  return txt;
}

// Random bytes rich in what the line rules look at.
std::string RandomContents(std::mt19937& random) {
  static const std::string special = {kCr, kLf, '\x1a', '\0', '\x80', '\xff', ' ', '\t'};
  std::uniform_int_distribution<int> kind(0, 11);
  std::uniform_int_distribution<int> atLimit(0, 5);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> nearLimit(245, 520);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::string bytes;
  const int pieces = std::uniform_int_distribution<int>(1, 30)(random);
  for (int p = 0; p < pieces; ++p) {
    switch (kind(random)) {
      case 0:
        bytes += std::string(static_cast<size_t>(nearLimit(random)), 'L');
        break;
      case 1:
        bytes += std::string(static_cast<size_t>(length(random)) % 4 + 1, kLf);
        break;
      case 2:
        bytes += "\n\r";
        break;
      case 3:
        bytes += special[static_cast<size_t>(anyByte(random)) % special.size()];
        break;
      case 4:
        for (int n = length(random); n > 0; --n) bytes += static_cast<char>(anyByte(random));
        break;
      case 5: {  // a whole line at or around the limit, or twice it
        static const size_t sizes[] = {254, 255, 256, 509, 510, 511};
        bytes += "\r\n" + std::string(sizes[atLimit(random)], 'E') + "\r\n";
        break;
      }
      case 6:  // an LF as the 255th character, a CR behind it
        bytes += "\r\n" + std::string(254, 'F') + "\n\r" + "tail\r\n";
        break;
      default:
        bytes += std::string(static_cast<size_t>(length(random)), 'a' + p % 26) + "\r\n";
    }
  }
  return bytes;
}

std::string FileName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "R%07zu", i);
  return name;
}

int RunProgramWithoutTerminal(const std::string& directory) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const char* argv[] = {TALMERO_PROGRAM, "TALMERO.CFG", nullptr};
  pid_t child = -1;
  const int failure = posix_spawn(&child, TALMERO_PROGRAM, &actions, &attributes,
                                  const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConversionPropertyTest, RandomFilesMatchTheReferenceReader) {
  TempDir root;
  testing::MakeDirectory(root / "in");
  testing::MakeDirectory(root / "out");
  WriteFile(root / "TALMERO.CFG", "NEWDIR in\r\nOUTDIR out\r\n");
  std::mt19937 random(20261220);
  std::vector<std::string> expected;
  while (expected.size() < 300) {
    const std::string contents = RandomContents(random);
    const std::vector<std::string> lines = ReferenceLines(contents);
    if (lines.size() < 2) continue;  // such a file stops the run; the fault tests cover it
    WriteFile(root / ("in/" + FileName(expected.size()) + ".SDA"), contents);
    expected.push_back(ReferenceTxt(lines));
  }
  ASSERT_EQ(RunProgramWithoutTerminal(root.path()), 0);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(ReadFile(root / ("out/" + FileName(i) + ".TXT")), expected[i]) << FileName(i);
  }
}

TEST(ConversionPropertyTest, TheReferenceReaderAgreesWithTheRuleExamples) {
  EXPECT_EQ(ReferenceLines("abc\r\n\n\ndef\r\n"), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(ReferenceLines("abc\n\rdef\r\n"), (std::vector<std::string>{"abc\n\rdef"}));
  EXPECT_EQ(ReferenceLines(std::string(255, 'x') + "\r\ny"),
            (std::vector<std::string>{std::string(255, 'x'), "y"}));
  EXPECT_EQ(ReferenceLines(std::string(300, 'x')),
            (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x')}));
}

}  // namespace
}  // namespace talmero
