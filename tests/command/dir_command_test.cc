/*
 * Runs whole command lines in a temporary directory and compares the listing, the messages and the
 * exit status with what is expected; later cases call the line formatters directly. SetUp lays out
 * files with fixed times, and Line builds the expected entries from their fields, so that a
 * shifted column shows up as a plain difference. ExpectHeading and ExpectClosing match by pattern
 * the parts that vary with the host: the path of the temporary directory and the free space. One
 * case puts a faulty set of system calls under the command, to see what is left of a target that
 * could not be written.
 */
#include "command/dir_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "command/interpreter.h"
#include "names/dos_name.h"
#include "support/faulty_system_calls.h"
#include "support/run_interpreter.h"
#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::MakeDirectory;
using testing::RunInterpreter;
using testing::SetModified;
using testing::TempDir;
using testing::WriteFile;

// Checks the four heading lines of a listing, the directory line being drive C, then the
// absolute path in capitals with backslashes, ending in `tail`; returns the heading's length.
size_t ExpectHeading(const std::string& listing, const std::string& tail) {
  // Each part of the path excludes small letters and both kinds of slash, and there must be at
  // least one part, so the heading of the root does not match here.
  const std::regex heading(
      "\r\n Volume in drive C has no label\r\n Directory of  C:(\\\\[^\\\\/a-z\r\n]+)+\r\n\r\n");
  std::smatch found;
  // match_continuous ties the match to the first character; without it, stray text before the
  // heading would be passed over.
  if (!std::regex_search(listing, found, heading, std::regex_constants::match_continuous)) {
    ADD_FAILURE() << "no heading in " << listing;
    // Zero keeps the substr calls of the callers within the listing after a failure.
    return 0;
  }
  // Leaves out the two line ends that close the heading, four characters, so that the text ends
  // with the directory's path and can be compared with `tail`.
  const std::string directoryLine = found.str(0).substr(0, found.length(0) - 4);
  EXPECT_TRUE(directoryLine.ends_with(tail)) << directoryLine;
  return static_cast<size_t>(found.length(0));
}

class DirCommandTest : public ::testing::Test {
 protected:
  // The times of the two directories are set last, the inner before the outer: making an entry
  // changes the time of the directory that holds it, and the "." and ".." lines are compared with
  // these times.
  void SetUp() override {
    MakeDirectory(in);
    WriteFile(in + "/NEWS.SDA", std::string(1234, 'n'));
    SetModified(in + "/NEWS.SDA", 1992, 3, 7, 14, 5);
    WriteFile(in + "/msg00001.sda", "");
    SetModified(in + "/msg00001.sda", 2026, 12, 20, 0, 0);
    WriteFile(in + "/Mixed.Sda", std::string(42, 'm'));
    SetModified(in + "/Mixed.Sda", 2000, 10, 1, 12, 30);
    WriteFile(in + "/README", "r");
    SetModified(in + "/README", 1999, 1, 31, 9, 59);
    WriteFile(in + "/long file name.sda", "not a DOS name");
    MakeDirectory(in + "/X.SDA");
    SetModified(in + "/X.SDA", 2010, 6, 15, 23, 1);
    SetModified(in, 2011, 11, 11, 11, 11);
    SetModified(dir.path(), 2012, 2, 29, 13, 0);
  }
  TempDir dir;
  // Built from `dir`, so it has to be declared after it.
  const std::string in = dir / "in";
};

// A listing line from its fields: name in columns 1-8, extension 10-12, size 13-21, date 24-31
// and time 34-39.
std::string Line(std::string name, std::string extension, std::string size, std::string date,
                 std::string time) {
  // resize cuts as well as pads, so the columns behind the name hold for a field of any length.
  // The fields add up to 8 + 1 + 3 + 9 + 2 + 8 + 2 + 6 = 39 characters before the line end.
  name.resize(8, ' ');
  extension.resize(3, ' ');
  return name + " " + extension + size + "  " + date + "  " + time + "\r\n";
}

// Nine characters, the width of the size it stands in for. The leading blank puts "<DIR>" in
// columns 14-18, where the work list looks for it to drop directories.
const std::string kDir = " <DIR>   ";

// The closing line: the count, then the free bytes right-aligned in nine columns.
void ExpectClosing(const std::string& line, int count) {
  // Eight blanks before the count fit a count of one digit, which is what the callers pass.
  const std::regex closing("^ {8}" + std::to_string(count) + " File\\(s\\) [ 0-9]{9} bytes free$");
  EXPECT_TRUE(std::regex_match(line, closing)) << line;
}

TEST_F(DirCommandTest, ListsMatchingFilesColumnForColumn) {
  const testing::InterpreterResult result = RunInterpreter("dir in\\*.sda > LIST.TXT", dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  // The name that does not fit DOS goes to standard error and leaves the exit status at 0, so it
  // cannot end up as a line of the redirected listing.
  EXPECT_EQ(result.err, "long file name.sda has no DOS name and is not listed\r\n");
  const std::string listing = testing::ReadFile(dir / "LIST.TXT");
  const std::string entries = Line("MIXED", "SDA", "       42", "10-01-00", "12:30p") +
                              Line("MSG00001", "SDA", "        0", "12-20-26", "12:00a") +
                              Line("NEWS", "SDA", "     1234", " 3-07-92", " 2:05p") +
                              Line("X", "SDA", kDir, " 6-15-10", "11:01p");
  const size_t heading = ExpectHeading(listing, "\\IN");
  // An assertion that ends the test, because the substr below would throw if the listing were
  // shorter than the heading and the entries.
  ASSERT_EQ(listing.substr(heading, entries.size()), entries) << listing;
  const std::string closing = listing.substr(heading + entries.size());
  ASSERT_TRUE(closing.ends_with("\r\n"));
  // The directory X.SDA counts among the four; README does not match the pattern.
  ExpectClosing(closing.substr(0, closing.size() - 2), 4);
}

// The "." line carries the time of `in` and the ".." line that of the temporary directory, both
// set at the end of SetUp. README shows that an entry without an extension keeps three blanks in
// its place.
TEST_F(DirCommandTest, DirectoryEntriesComeFirstInASubdirectory) {
  const testing::InterpreterResult result = RunInterpreter("DIR " + in, dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  const std::string entries = Line(".", "", kDir, "11-11-11", "11:11a") +
                              Line("..", "", kDir, " 2-29-12", " 1:00p") +
                              Line("MIXED", "SDA", "       42", "10-01-00", "12:30p") +
                              Line("MSG00001", "SDA", "        0", "12-20-26", "12:00a") +
                              Line("NEWS", "SDA", "     1234", " 3-07-92", " 2:05p") +
                              Line("README", "", "        1", " 1-31-99", " 9:59a") +
                              Line("X", "SDA", kDir, " 6-15-10", "11:01p");
  EXPECT_EQ(result.out.substr(ExpectHeading(result.out, "\\IN"), entries.size()), entries)
      << result.out;
}

TEST_F(DirCommandTest, NothingMatchingGivesTheHeadingAndFileNotFound) {
  MakeDirectory(dir / "empty");
  const auto result = RunInterpreter("dir empty\\*.sda > sdafile.doc", dir.path());
  const std::string listing = testing::ReadFile(testing::InAnyCase(dir / "sdafile.doc"));
  // The heading is the whole of the listing: no closing line follows when nothing matches. The
  // target is kept all the same, although the exit status is 1.
  EXPECT_EQ(ExpectHeading(listing, "\\EMPTY"), listing.size()) << listing;
  EXPECT_EQ(result.err, "File not found\r\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(DirCommandTest, TheRootIsDriveCAlone) {
  const auto result = RunInterpreter("dir \\*.ZZZ", dir.path());
  // Compared as a whole, since the root has no path part for ExpectHeading to match. The pattern
  // relies on the host's root holding no name that ends in .ZZZ.
  EXPECT_EQ(result.out, "\r\n Volume in drive C has no label\r\n Directory of  C:\\\r\n\r\n");
  EXPECT_EQ(result.err, "File not found\r\n");
}

TEST_F(DirCommandTest, BadInputGetsTheInterpretersOwnMessage) {
  WriteFile(dir / "PLAIN.TXT", "x");
  struct Case {
    std::string line;
    std::string message;
  };
  // The mistakes come from different stages: a missing directory, a file used as a directory, a
  // redirection without a target, a target in a missing directory, an unknown command and one
  // argument too many. In each the heading must not have been written yet.
  for (const Case& item : std::initializer_list<Case>{
           {"dir nodir\\*.sda", "Path not found\r\n"},
           {"dir PLAIN.TXT\\*.*", "Path not found\r\n"},
           {"dir >", "File creation error\r\n"},
           {"dir in\\*.sda > nodir\\x.txt", "Path not found\r\n"},
           {"format c:", "Bad command or file name\r\n"},
           {"dir a b", "Invalid number of parameters\r\n"},
       }) {
    const auto result = RunInterpreter(item.line, dir.path());
    EXPECT_EQ(result.err, item.message) << item.line;
    EXPECT_EQ(result.out, "") << item.line;
    EXPECT_EQ(result.exitStatus, 1) << item.line;
  }
}

TEST_F(DirCommandTest, AListingThatFailedLeavesNoTarget) {
  WriteFile(dir / "PLAIN.TXT", "x");
  WriteFile(dir / "OLD.LST", "an old listing\r\n");
  WriteFile(dir / "LOG.LST", "kept\r\n");
  // With ">" the target goes even when it was there before, as OLD.LST was. With ">>" a file that
  // existed keeps its text, and one that the command itself would have made does not stay.
  for (const char* line :
       {"dir nodir\\*.sda > NEW.LST", "dir PLAIN.TXT\\*.* > NEW.LST", "dir nodir\\*.sda > OLD.LST",
        "dir nodir\\*.sda >> LOG.LST", "dir nodir\\*.sda >> FRESH.LST"}) {
    const auto result = RunInterpreter(line, dir.path());
    EXPECT_EQ(result.exitStatus, 1) << line;
    EXPECT_EQ(result.err, "Path not found\r\n") << line;
  }
  EXPECT_FALSE(testing::ExistsInAnyCase(dir / "NEW.LST"));
  EXPECT_FALSE(testing::ExistsInAnyCase(dir / "OLD.LST"));  // no stale listing either
  EXPECT_FALSE(testing::ExistsInAnyCase(dir / "FRESH.LST"));
  EXPECT_EQ(testing::ReadFile(dir / "LOG.LST"), "kept\r\n");  // appended to: as it was
}

TEST_F(DirCommandTest, AListingTheTargetCannotTakeWholeIsTakenBack) {
  testing::CurrentDirectory here(dir.path());
  // 3000 entries of 41 bytes with their line ends come to 123,000 bytes, a listing long enough for
  // the last case, which needs a second write to fail.
  for (int i = 0; i < 3000; ++i) WriteFile(in + "/F" + std::to_string(i) + ".SDA", "");
  struct Case {
    const char* name;
    testing::Fault fault;
  };
  // The first case fails with nothing written, the second takes part of the bytes without an
  // error, and the third fails when earlier bytes are already in the file. The outcome must be the
  // same: status 1 and no target.
  for (const Case& item : {
           Case{"a full disk",
                {.call = testing::Call::kWrite, .error = ENOSPC, .pathPart = "LIST"}},
           Case{"a short write",
                {.call = testing::Call::kWrite, .pathPart = "LIST", .shortTo = 100}},
           Case{"a later write",
                {.call = testing::Call::kWrite, .nth = 2, .error = EFBIG, .pathPart = "LIST"}},
       }) {
    // Made anew for each case, so that neither a planned fault nor a count of writes carries over
    // to the next.
    testing::FaultySystemCalls calls;
    calls.Plan(item.fault);
    testing::CapturedOutput output;
    EXPECT_EQ(RunCommandLine("dir in\\*.sda > LIST.TXT", output.out(), output.err(), calls), 1)
        << item.name;
    EXPECT_FALSE(testing::ExistsInAnyCase("LIST.TXT")) << item.name;
  }
}

TEST_F(DirCommandTest, OnlyFilesAndDirectoriesWithDatesThatDosHolds) {
  WriteFile(in + "/OLD.SDA", "o");
  // A time outside the years that DOS holds is moved to the nearest end: 1850 becomes the first
  // minute of 1980 and 2150 the last minute of 2099, shown as "99".
  SetModified(in + "/OLD.SDA", 1850, 6, 1, 9, 0);
  WriteFile(in + "/FUTURE.SDA", "f");
  SetModified(in + "/FUTURE.SDA", 2150, 6, 1, 9, 0);
  ASSERT_EQ(::mkfifo((in + "/PIPE.SDA").c_str(), 0644), 0);
  // The link is judged by what it leads to, a device, and so is left out like the FIFO; LINK.SDA
  // below is listed with the size and time of NEWS.SDA.
  ASSERT_EQ(::symlink("/dev/null", (in + "/NULL.SDA").c_str()), 0);
  ASSERT_EQ(::symlink("NEWS.SDA", (in + "/LINK.SDA").c_str()), 0);
  const auto result = RunInterpreter("dir in\\*.sda", dir.path());
  EXPECT_NE(result.out.find(Line("OLD", "SDA", "        1", " 1-01-80", "12:00a")),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(Line("FUTURE", "SDA", "        1", "12-31-99", "11:59p")),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(Line("LINK", "SDA", "     1234", " 3-07-92", " 2:05p")),
            std::string::npos);  // a link to a file is that file
  EXPECT_EQ(result.out.find("PIPE"), std::string::npos);
  EXPECT_EQ(result.out.find("NULL"), std::string::npos);
  EXPECT_NE(result.err.find("PIPE.SDA is no file or directory and is not listed"),
            std::string::npos);
  EXPECT_NE(result.err.find("NULL.SDA is no file or directory and is not listed"),
            std::string::npos);
}

TEST_F(DirCommandTest, CaseTwinsAreListedOnceAsTheLookUpFindsThem) {
  // Seven bytes against the 1234 of NEWS.SDA, so the size in the listing tells which of the two
  // was taken.
  WriteFile(in + "/news.SDA", "another");
  const auto result = RunInterpreter("dir in\\NEWS.*", dir.path());
  EXPECT_NE(result.out.find(Line("NEWS", "SDA", "     1234", " 3-07-92", " 2:05p")),
            std::string::npos)
      << result.out;
  // The closing line must leave the twin out of its count too.
  EXPECT_NE(result.out.find("1 File(s)"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "news.SDA has the DOS name of NEWS.SDA and is not listed\r\n");
}

TEST_F(DirCommandTest, NamesComeInTheOrderOfTheirCapitals) {
  // In the listing's order: byte by byte in capitals, high bytes last, a name before the names
  // it begins.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"AB", "AB"},
      {"AB-.SDA", "AB-"},
      {"AB.SDA", "AB"},
      {"AB0.SDA", "AB0"},
      {"ABCDEFGH.X", "ABCDEFGH"},
      {"abcdefgh.xy", "ABCDEFGH"},
      {"ABCDEFGH.XYZ", "ABCDEFGH"},
      {"ABCDEFGH.Y", "ABCDEFGH"},
      {"ABZ.SDA", "ABZ"},
      {"ab_.sda", "AB_"},
      {"b.sda", "B"},
      {"_A.SDA", "_A"},
      {"{X}.SDA", "{X}"},
      {"~A.SDA", "~A"},
      {"\x82T.SDA", "\x82T"},
  };
  MakeDirectory(dir / "order");
  std::string entries;
  for (const auto& [name, base] : names) {
    WriteFile(dir / "order/" + name, "x");
    // The same time and size for every file, so that the lines differ in nothing but their names.
    SetModified(dir / "order/" + name, 2001, 2, 3, 4, 5);
    const size_t dot = name.find('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    entries += Line(base, UpperAscii(extension), "        1", " 2-03-01", " 4:05a");
  }
  const auto result = RunInterpreter("dir order\\*.*", dir.path());
  // The expected lines are searched for as one string, which holds only if they follow each other
  // without a gap and in this order. "AB" has no extension and must still match "*.*".
  EXPECT_NE(result.out.find(entries), std::string::npos) << result.out;
}

// 1,073,741,824 has ten digits, one more than the column holds, and is shown as 999999999. A
// longer number would push the date and time out of the columns that AppendWorkListLine copies.
TEST(ListingLineTest, LinesKeepTheirColumns) {
  ListingEntry entry{"A.B", false, 1'073'741'824, {}};
  entry.modified.tm_year = 99;
  entry.modified.tm_mon = 11;
  entry.modified.tm_mday = 31;
  entry.modified.tm_hour = 12;
  entry.modified.tm_min = 0;
  // A size above nine digits keeps the columns that the work list reads.
  EXPECT_EQ(ListingEntryLine(entry) + "\r\n", Line("A", "B", "999999999", "12-31-99", "12:00p"));
  EXPECT_EQ(ListingEntryLine(entry).substr(12, 9), "999999999");  // columns 13-21
  EXPECT_EQ(ListingClosingLine(3, 12345678), "        3 File(s)  12345678 bytes free");
  // The free bytes are held to nine digits in the same way: 5,000,000,000 is shown as 999999999.
  EXPECT_EQ(ListingClosingLine(1, 5'000'000'000), "        1 File(s) 999999999 bytes free");
}

// An entry of the listing, modified at the given local time.
ListingEntry EntryAt(std::string name, bool isDirectory, std::uint64_t size, int year, int month,
                     int day, int hour, int minute) {
  ListingEntry entry{std::move(name), isDirectory, size, {}};
  // Years from 2000 on give 100 or more here: 2099 is stored as 199 and has to appear as "99".
  entry.modified.tm_year = year - 1900;
  entry.modified.tm_mon = month - 1;
  entry.modified.tm_mday = day;
  entry.modified.tm_hour = hour;
  entry.modified.tm_min = minute;
  return entry;
}

// 999,999,999 is the last size shown exactly and 1,000,000,000 the first that is held back.
// Cutting off digits instead would show 100000000. The last row is the largest value that 64 bits
// hold.
TEST(ListingLineTest, SizesOfEveryWidthStandRightAligned) {
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "        0"},
      {7, "        7"},
      {42, "       42"},
      {999, "      999"},
      {1000, "     1000"},
      {12345, "    12345"},
      {100000, "   100000"},
      {1234567, "  1234567"},
      {10000000, " 10000000"},
      {123456789, "123456789"},
      {999999999, "999999999"},
      {1000000000, "999999999"},
      {~std::uint64_t{0}, "999999999"},
  };
  for (const auto& [size, column] : sizes) {
    EXPECT_EQ(ListingEntryLine(EntryAt("news.sda", false, size, 1992, 3, 7, 14, 5)) + "\r\n",
              Line("NEWS", "SDA", column, " 3-07-92", " 2:05p"))
        << size;
  }
  // A directory shows the mark in place of its size, even though the entry holds a 0.
  EXPECT_EQ(ListingEntryLine(EntryAt("SUB", true, 0, 2010, 6, 15, 23, 1)) + "\r\n",
            Line("SUB", "", kDir, " 6-15-10", "11:01p"));
}

// The rows cover the turns of the twelve-hour clock: hour 0 is 12 with "a", hour 12 is 12 with
// "p", and 13 is 1 with "p". The names "." and ".." stand whole in the name column instead of
// being split at a dot.
TEST(ListingLineTest, NamesDatesAndTimesInTheirColumns) {
  struct Case {
    ListingEntry entry;
    std::string line;
  };
  const std::vector<Case> cases = {
      {EntryAt(".", true, 0, 2026, 12, 20, 0, 0), Line(".", "", kDir, "12-20-26", "12:00a")},
      {EntryAt("..", true, 0, 1980, 1, 1, 0, 59), Line("..", "", kDir, " 1-01-80", "12:59a")},
      {EntryAt("README", false, 1, 1999, 1, 31, 9, 59),
       Line("README", "", "        1", " 1-31-99", " 9:59a")},
      {EntryAt("abcdefgh.xyz", false, 1, 2000, 10, 1, 10, 7),
       Line("ABCDEFGH", "XYZ", "        1", "10-01-00", "10:07a")},
      {EntryAt("A.B", false, 1, 2009, 9, 9, 1, 0),
       Line("A", "B", "        1", " 9-09-09", " 1:00a")},
      {EntryAt("Mixed.Sd", false, 1, 2011, 11, 11, 11, 59),
       Line("MIXED", "SD", "        1", "11-11-11", "11:59a")},
      {EntryAt("NOON.SDA", false, 1, 2012, 2, 29, 12, 0),
       Line("NOON", "SDA", "        1", " 2-29-12", "12:00p")},
      {EntryAt("NOON.SDA", false, 1, 2012, 2, 29, 12, 34),
       Line("NOON", "SDA", "        1", " 2-29-12", "12:34p")},
      {EntryAt("PM.SDA", false, 1, 2050, 7, 4, 13, 5),
       Line("PM", "SDA", "        1", " 7-04-50", " 1:05p")},
      {EntryAt("PM.SDA", false, 1, 2099, 12, 31, 22, 0),
       Line("PM", "SDA", "        1", "12-31-99", "10:00p")},
      {EntryAt("PM.SDA", false, 1, 2099, 12, 31, 23, 59),
       Line("PM", "SDA", "        1", "12-31-99", "11:59p")},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(ListingEntryLine(item.entry) + "\r\n", item.line) << item.entry.name;
    // 39 is also the length from which AppendWorkListLine copies from fixed places, up to column
    // 39, so a shorter line would miss that path.
    EXPECT_EQ(ListingEntryLine(item.entry).size(), 39u) << item.entry.name;
  }
  // Every month, with its leading zero blanked and the day's kept.
  const char* months[] = {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10", "11", "12"};
  for (int month = 1; month <= 12; ++month) {
    // Offset 23 is column 24, where the date starts: May gives " 5-05-26".
    EXPECT_EQ(ListingEntryLine(EntryAt("M.SDA", false, 1, 2026, month, 5, 0, 0)).substr(23, 8),
              std::string(months[month - 1]) + "-05-26")
        << month;
  }
}

// The whole time is moved to the limit, not the year alone: the last minute of 1979 becomes
// midnight of 1 January 1980, and the first of 2100 becomes 11:59p on 31 December 2099. LAST is
// set to 23:58 so that its line differs from the limit and shows a time left as it was.
TEST_F(DirCommandTest, DatesAtTheEdgesOfTheYearsThatDosHolds) {
  struct Case {
    const char* name;
    int year, month, day, hour, minute;
    const char* date;
    const char* time;
  };
  const std::vector<Case> cases = {
      {"BEFORE", 1979, 12, 31, 23, 59, " 1-01-80", "12:00a"},
      {"FIRST", 1980, 1, 1, 0, 0, " 1-01-80", "12:00a"},
      {"LAST", 2099, 12, 31, 23, 58, "12-31-99", "11:58p"},
      {"AFTER", 2100, 1, 1, 0, 0, "12-31-99", "11:59p"},
  };
  MakeDirectory(dir / "edge");
  for (const Case& item : cases) {
    WriteFile(dir / "edge/" + std::string(item.name) + ".SDA", "e");
    SetModified(dir / "edge/" + std::string(item.name) + ".SDA", item.year, item.month, item.day,
                item.hour, item.minute);
  }
  const auto result = RunInterpreter("dir edge", dir.path());
  for (const Case& item : cases) {
    // Searched for one by one, because the "." and ".." lines of this directory carry the time of
    // the test run.
    EXPECT_NE(result.out.find(Line(item.name, "SDA", "        1", item.date, item.time)),
              std::string::npos)
        << item.name << " in " << result.out;
  }
}

}  // namespace
}  // namespace talmero
