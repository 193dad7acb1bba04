#include "support/sweep_board.h"

#include <cctype>
#include <filesystem>

#include "support/temp_dir.h"

namespace talmero::testing {
namespace {

constexpr char kCtrlZ = '\x1a';

// Lines "<name> <n> ..." of irregular lengths, each ended by `end`.
std::string Lines(const std::string& name, int count, std::string_view end) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    // The run of '=' is n * 7 % 23 long: 7, 14, 21, then 5 for n = 4 (28 % 23), so neighbouring
    // lines differ in length but are the same in every run.
    text += name + " " + std::to_string(n) + std::string(static_cast<size_t>(n * 7 % 23), '=');
    text += end;
  }
  return text;
}

struct SweepFile {
  const char* name;
  std::string bytes;
};

std::vector<SweepFile> SweepFiles() {
  // NEWS11.SDA and news11.sda differ only in case, so the board needs a file system that tells
  // them apart; elsewhere the second would overwrite the first.
  return {
      {"NEWS01.SDA", Lines("news01", 5, "\r\n")},
      {"NEWS02.SDA", Lines("news02", 6, "\n") + "\r" + Lines("after LFs", 2, "\r\n")},
      {"NEWS03.SDA", Lines("news03", 4, "\r")},
      {"NEWS04.SDA", Lines("news04", 3, "\r\n") + "no line end"},
      {"NEWS05.SDA", "first\r\n" + std::string(300, 'L') + "\r\nlast\r\n"},
      {"NEWS06.SDA", Lines("news06", 3, "\r\n") + kCtrlZ + "behind the end\r\n"},
      {"NEWS07.SDA", "\r\n\r\n\r\nafter three blank lines\r\n"},
      {"NEWS08.SDA", "one\r\n\n\ntwo\r\n\n\nthree\r\n"},
      {"news09.sda", Lines("news09", 8, "\r\n")},
      {"Mixed10.Sda", Lines("mixed10", 2, "\r\n")},
      {"NEWS11.SDA", Lines("news11", 40, "\r\n")},
      {"NEWS12.SDA", "tab\there\r\nhigh \xe9\xfc bytes\r\n"},
      {"NEWS13.SDA", Lines("news13", 3, "\n\r") + "\r\n" + Lines("then", 2, "\r")},
      {"NEWS14.SDA", Lines("news14", 12, "\r\n") + std::string(2, kCtrlZ)},
      {"NEWS15.SDA", Lines("news15", 3, "\r\n")},
      {"NEWS16.SDA", Lines("news16", 17, "\r\n")},
      {"NEWS17.SDA", "two\r\nlines\r\n"},
      {"NEWS18.SDA", Lines("news18", 9, "\r\n")},
      {"NEWS19.SDA", Lines("news19", 2, "\r\n") + "\r\n"},
      {"my news.sda", Lines("unlisted", 3, "\r\n")},
      {"news11.sda", Lines("case twin", 4, "\r\n")},
  };
}

}  // namespace

void MakeSweepBoard(const std::string& root, SweepBoard board, const std::string& elsewhere) {
  MakeDirectory(root + "/in");
  MakeDirectory(root + "/out");
  const bool outElsewhere = board == SweepBoard::kOutputElsewhere;
  const std::string out = outElsewhere ? elsewhere + "/out" : "out";
  if (outElsewhere) MakeDirectory(out);
  WriteFile(root + "/TALMERO.CFG", "NEWDIR in\r\nOUTDIR " + out + "\r\nLOGDIR act.log\r\n");
  for (const SweepFile& file : SweepFiles()) {
    const bool converted = std::string_view(file.name).find(' ') == std::string_view::npos;
    if (board != SweepBoard::kNothingToConvert || !converted)
      WriteFile(root + "/in/" + file.name, file.bytes);
  }
  const std::string log =
      board == SweepBoard::kLogElsewhere ? elsewhere + "/ACT.LOG" : root + "/ACT.LOG";
  if (board != SweepBoard::kNothingToConvert) {
    WriteFile(log, std::string("+ 19 Dec 23:59:58 TALMERO Processing in\\old.sda\r\n") + kCtrlZ);
  }
  if (board == SweepBoard::kLogElsewhere) std::filesystem::create_symlink(log, root + "/ACT.LOG");
  WriteFile(root + "/SDAFILE.DOC",
            "\r\n Volume in drive C has no label\r\n Directory of  C:\\BOARD\\IN\r\n\r\n"
            "NEWS01   SDA        87 12-19-26 11:58p\r\n"
            "NEWS02   SDA        91 12-19-26 11:58p\r\n"
            "        2 File(s)   1234567 bytes free\r\n");
  WriteFile(root + "/sdafile.doc", "NEWS03   SDA        50 12-19-26 11:58p\r\n");
  if (outElsewhere) {
    // Every output is there already, so that no .TXT file is made in a directory not yet
    // written to: only the replaced names tell where the outputs lie.
    for (const SweepFile& file : SweepFiles()) {
      std::string stem(file.name, std::string_view(file.name).find('.'));
      for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (stem.find(' ') == std::string::npos) WriteFile(out + "/" + stem + ".TXT", "old\r\n");
    }
    std::filesystem::remove(out + "/NEWS16.TXT");
    std::filesystem::create_symlink(root + "/in/NEWS15.SDA", out + "/NEWS16.TXT");
    std::filesystem::create_symlink("in/NEWS15.SDA", root + "/temp.lst");
  }
  if (board != SweepBoard::kLinkedOutputs) return;
  std::filesystem::create_hard_link(root + "/in/NEWS18.SDA", root + "/out/NEWS17.TXT");
  std::filesystem::create_symlink("../in/NEWS15.SDA", root + "/out/NEWS16.TXT");
  std::filesystem::create_symlink("nowhere/NEWS14.SDA", root + "/out/NEWS14.TXT");
}

void EmptyDirectory(const std::string& root) {
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    // remove_all takes a symbolic link away without following it, so a log in another directory
    // stays.
    std::filesystem::remove_all(entry.path());
  }
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = std::filesystem::relative(entry.path(), root).string();
    // Asked first, because is_directory() follows a link and would answer for its target.
    if (entry.is_symlink()) {
      snapshot[path] = "(a symbolic link to " + std::filesystem::read_symlink(entry).string() + ")";
    } else if (!entry.is_directory()) {
      // Directories get no entry, so an empty directory that was added or lost does not show up in
      // Differences.
      snapshot[path] = ReadFile(entry.path());
    }
  }
  return snapshot;
}

std::vector<std::string> Differences(const Snapshot& got, const Snapshot& wanted) {
  std::vector<std::string> differences;
  for (const auto& [path, bytes] : got) {
    auto it = wanted.find(path);
    if (it == wanted.end()) {
      differences.push_back(path + " (not wanted)");
    } else if (it->second != bytes) {
      differences.push_back(path + " (differs)");
    }
  }
  // Paths in both snapshots were compared above; only those that `got` lacks are left to report.
  for (const auto& [path, bytes] : wanted) {
    if (!got.contains(path)) differences.push_back(path + " (missing)");
  }
  return differences;
}

// The result points into the caller's text, which must outlive it.
std::string_view WithoutTrailingCtrlZ(std::string_view text) {
  while (!text.empty() && text.back() == kCtrlZ) text.remove_suffix(1);
  return text;
}

std::string LinesFault(std::string_view text, bool log) {
  if (log) {
    // The end marks go first, so that a Ctrl-Z still found has something behind it. "x\r\n\x1a"
    // passes as a log, but with `log` false it is reported as a piece of a line.
    text = WithoutTrailingCtrlZ(text);
    if (text.find(kCtrlZ) != std::string_view::npos) return "lines behind a Ctrl-Z";
  }
  if (!text.empty() && !text.ends_with("\r\n")) return "a piece of a line at its end";
  return "";
}

}  // namespace talmero::testing
