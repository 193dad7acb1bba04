// The numbered files' filtered transfer: what the filter makes, drops and raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "files/text_files.h"
#include "support/faulty_system_calls.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::RaisedBy;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class TextFilesFilterTest : public ::testing::Test {
 protected:
  // Filters "IN.TXT" into the file or onto the device `to`; what that raised.
  std::optional<ErrorNumber> Filter(std::string_view to, TextFiles::LineFilter filter) {
    files.OpenTextFile(1, "IN.TXT", FileMode::kInput);
    files.OpenTextFile(2, to, FileMode::kOutput);
    const std::optional<ErrorNumber> raised =
        RaisedBy([&] { files.FilterRemainingLines(1, 2, filter); });
    files.CloseAllFiles();
    return raised;
  }

  TempDir dir;
  CurrentDirectory here{dir.path()};
  testing::FaultySystemCalls calls;  // none fails: they are only logged
  NameResolver names{calls};
  testing::TestConsole console;
  TextFiles files{names, console};
};

// Keeps the lines that hold a "k", in brackets; drops the others.
bool KeepMarked(std::string_view line, std::string& out) {
  if (line.find('k') == std::string_view::npos) return false;
  out += '[';
  out += line;
  out += ']';
  return true;
}

// Appends a part of its line before it raises for a line that holds a "!".
bool FailMarked(std::string_view line, std::string& out) {
  out += line;
  if (line.find('!') != std::string_view::npos) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, Place::kBuildWorkList);
  }
  return true;
}

TEST_F(TextFilesFilterTest, TheFilterMakesAndDropsLinesAlikeOnDiskAndOnTheScreen) {
  WriteFile("IN.TXT",
            "k1\r\ndrop\r\n\r\nk2\rk3\n\r\nstill k3\r\nlast k\x1a"
            "after k\r\n");
  EXPECT_EQ(Filter("OUT.TXT", KeepMarked), std::nullopt);
  EXPECT_EQ(Filter("SCRN:", KeepMarked), std::nullopt);
  EXPECT_EQ(ReadFile("OUT.TXT"), "[k1]\r\n[k2]\r\n[k3\n\r\nstill k3]\r\n[last k]\r\n");
  EXPECT_EQ(console.written, ReadFile("OUT.TXT"));
}

// Keeps the first ten characters of a line.
bool KeepTen(std::string_view line, std::string& out) {
  out += line.substr(0, 10);
  return true;
}

// Before each block is read, the lines made of every line known to be whole are written, in
// one call: a line is known to end once the byte behind its CR LF has been read.
TEST_F(TextFilesFilterTest, TheLinesOfABlockReachTheKernelBeforeTheNextBlockIsRead) {
  constexpr size_t kLine = 100;
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(kLine - 2, '.');
    text += line + "\r\n";
  }
  WriteFile("IN.TXT", text);
  EXPECT_EQ(Filter("OUT.TXT", KeepTen), std::nullopt);
  size_t written = 0;
  size_t blocksRead = 0;
  for (const std::string& entry : calls.log()) {
    if (entry.starts_with("write OUT.TXT ")) written += std::stoul(entry.substr(14));
    if (!entry.starts_with("read IN.TXT ")) continue;
    const size_t bytesRead = std::min(blocksRead * LineReader::kBlockSize, text.size());
    const size_t wholeLines = bytesRead == 0 ? 0 : (bytesRead - 1) / kLine;
    EXPECT_EQ(written, wholeLines * 12) << "before block " << blocksRead + 1;
    ++blocksRead;
  }
  EXPECT_EQ(calls.Count(testing::Call::kWrite, "OUT.TXT"), static_cast<int>(blocksRead));
  EXPECT_EQ(written, 3000u * 12);
}

// What the filter appended for the line it raised for is not written; the lines before are,
// wherever that line lies against the read-ahead blocks.
TEST_F(TextFilesFilterTest, WhatTheFilterRaisesForComesAfterTheLinesBeforeIt) {
  std::string lines;
  for (int i = 0; lines.size() < 2 * LineReader::kBlockSize; ++i) {
    lines += "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), '.') + "\r\n";
  }
  for (size_t near : {size_t{10}, LineReader::kBlockSize - 60, LineReader::kBlockSize - 2,
                      LineReader::kBlockSize + 500}) {
    const size_t at = lines.find("\r\n", near) + 2;
    WriteFile("IN.TXT", lines.substr(0, at) + "failing!\r\n" + lines.substr(at));
    EXPECT_EQ(Filter("OUT.TXT", FailMarked), ErrorNumber::kIllegalFunctionCall) << near;
    EXPECT_EQ(ReadFile("OUT.TXT"), lines.substr(0, at)) << near;
  }
}

}  // namespace
}  // namespace talmero
