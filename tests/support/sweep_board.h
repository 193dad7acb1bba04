#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace talmero::testing {

// The boards that the fault sweep runs on.
enum class SweepBoard {
  kFull,              // .SDA files to convert
  kNothingToConvert,  // only a name with no DOS form in in/, and no log yet
  kLinkedOutputs,     // as kFull, with .TXT files in the way that are links to other files:
                      // out/NEWS17.TXT a hard link to in/NEWS18.SDA, out/NEWS16.TXT a symbolic
                      // link to in/NEWS15.SDA, out/NEWS14.TXT one that leads nowhere
  kLogElsewhere,      // as kFull, with ACT.LOG a symbolic link to the log in another directory
  kOutputElsewhere,   // as kFull, with OUTDIR the directory out/ in another directory, which
                      // holds every .TXT file already (NEWS16.TXT a symbolic link to
                      // in/NEWS15.SDA), and temp.lst a symbolic link to in/NEWS15.SDA
};

// A board made in `root`: TALMERO.CFG, in/ with 19 .SDA files of irregular lines (LF or CR
// alone, no last line end, a line of 300 characters, a Ctrl-Z inside, blank lines, names in
// small letters), a case twin of one of them, and one whose name has no DOS form (the only
// one on a board with nothing to convert), an empty out/, a log ACT.LOG that ends in Ctrl-Z,
// and a stale SDAFILE.DOC that names two of the files, with a stale case twin, as failed runs
// leave them.
// `elsewhere` is the directory of the log that ACT.LOG leads to on a kLogElsewhere board, and
// of out/ on a kOutputElsewhere board.
void MakeSweepBoard(const std::string& root, SweepBoard board, const std::string& elsewhere = "");

// Removes everything in the directory, which stays.
void EmptyDirectory(const std::string& root);

// Every file under `root` by its path from there ("in/NEWS01.SDA"), with its bytes; a symbolic
// link with what it holds.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root);

// The paths that are not in both snapshots, or not the same in both.
std::vector<std::string> Differences(const Snapshot& got, const Snapshot& wanted);

// The log's text without the Ctrl-Z bytes that end it.
std::string_view WithoutTrailingCtrlZ(std::string_view text);

// What is wrong with the file's lines, empty when it holds whole lines only: its bytes end in
// CR LF or there are none (a log may end in Ctrl-Z bytes, and holds no other Ctrl-Z).
std::string LinesFault(std::string_view text, bool log);

}  // namespace talmero::testing
