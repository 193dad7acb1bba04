#include "command/dir_command.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "channel/interpreter_channel.h"
#include "command/listing_time.h"
#include "command/messages.h"
#include "errors/dos_error.h"
#include "names/ascii.h"
#include "names/dos_directory.h"
#include "names/dos_name.h"
#include "names/dos_path.h"

namespace talmero {
namespace {

constexpr std::uint64_t kMaxColumnValue = 999'999'999;  // nine columns

std::string Format(const char* format, auto... values) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, static_cast<size_t>(std::max(length, 0)));
}

// What the listing needs of an entry, in 20 bytes: a directory of 200,000 files is listed in
// 4 MiB beside its entries. Sorting and writing these instead of ListingEntry values saves 7.0%
// of a run's user instructions at 10,000 files (bench/speed_paths.py).
struct Listed {
  // The name in capitals, NUL-padded to the 12 bytes that a DOS name has at most.
  std::array<char, 12> name;
  std::uint32_t size;      // as the listing shows it: nine digits at most; kDirectory for one
  std::uint32_t modified;  // a DosStamp
};
static_assert(sizeof(Listed) == 20);
constexpr std::uint32_t kDirectory = 0xFFFFFFFF;

// A DOS name into Listed's name, which is all NUL.
void PutName(std::string_view name, std::array<char, 12>& bytes) {
  std::copy_n(name.begin(), std::min(name.size(), bytes.size()), bytes.begin());
  for (char& byte : bytes) byte = AsciiUpper(byte);
}

// The eight bytes at `at` as a number, the first byte highest: such numbers compare as their
// bytes do.
std::uint64_t HighFirst(const char* at) {
  std::uint64_t number;
  std::memcpy(&number, at, sizeof number);
  return std::endian::native == std::endian::little ? __builtin_bswap64(number) : number;
}

// DOS order: the names byte by byte, a name before the names it begins. Bytes 0-7 compare
// first, then 4-11, the first four of which are alike by then.
bool ComesBefore(const Listed& a, const Listed& b) {
  const std::uint64_t headA = HighFirst(&a.name[0]);
  const std::uint64_t headB = HighFirst(&b.name[0]);
  if (headA != headB) return headA < headB;
  return HighFirst(&a.name[4]) < HighFirst(&b.name[4]);
}

// Stats the entries of one directory for its listing, through one path buffer for all.
class ListingStats {
 public:
  ListingStats(SystemCalls& calls, const std::string& directory)
      : calls_(calls), path_(JoinHostPath(directory, "")), directoryPart_(path_.size()) {}

  // What became of the look at an entry: listed, gone (or no file or directory by now), or a
  // name that cannot be looked at by its nature (errno says which).
  enum class Look { kListed, kGone, kCannot };

  // The size, date and kind of the entry `name`. Raises a failed look other than these, about
  // "look at" its path.
  Look Stat(std::string_view name, Listed& listed) {
    path_.resize(directoryPart_);
    path_ += name;
    struct stat status;
    if (calls_.Stat(path_, &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Look::kGone;
      if (CannotBeLookedAt(errno)) return Look::kCannot;
      throw HostError(errno, Place::kNameResolver, "look at", path_);
    }
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return Look::kGone;
    listed.size = S_ISDIR(status.st_mode)
                      ? kDirectory
                      : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                            static_cast<std::uint64_t>(status.st_size), kMaxColumnValue));
    listed.modified = stamps_.Of(status.st_mtime);
    return Look::kListed;
  }

 private:
  SystemCalls& calls_;
  std::string path_;
  size_t directoryPart_;
  ListingStamps stamps_;
};

ListingEntry EntryOf(std::string_view name, const Listed& listed) {
  const bool isDirectory = listed.size == kDirectory;
  return ListingEntry{std::string(name), isDirectory, isDirectory ? 0 : listed.size,
                      FromDosStamp(listed.modified)};
}

std::uint64_t FreeBytes(SystemCalls& calls, const std::string& directory) {
  struct statvfs volume;
  if (calls.StatFileSystem(directory, &volume) != 0) return 0;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

// What DIR lists: the directory and the pattern, "*.*" for a directory named whole, and
// ".*" added to a pattern without an extension.
struct ListingTarget {
  std::string directory;
  std::string pattern;
};

ListingTarget FindTarget(NameResolver& names, std::string_view dosPath) {
  const DosPath split = SplitDosPath(dosPath);
  ListingTarget target{ResolveDirectory(names, split.directoryPart, Place::kNameResolver),
                       std::string(split.pattern)};
  if (!target.pattern.empty() && !HasWildcards(target.pattern)) {
    const HostName named = names.Resolve(dosPath, Place::kNameResolver);
    if (named.exists && named.isDirectory) target = ListingTarget{named.path, ""};
  }
  if (target.pattern.empty()) target.pattern = "*.*";
  if (target.pattern.find('.') == std::string::npos) target.pattern += ".*";
  return target;
}

// Says on the screen that a name is not listed, and tells the run why, when the name looks like
// one that the pattern asks for (without regard to the 8.3 rules and to case, and to the blanks
// that end it, which DOS pads every name with).
void SayNotListed(CommandOutput& output, const ListingTarget& target, const NotListed& hidden) {
  const std::string looks = hidden.name.substr(0, hidden.name.find_last_not_of(' ') + 1);
  if (::fnmatch(target.pattern.c_str(), looks.c_str(), FNM_CASEFOLD) != 0) return;
  output.Message(hidden.name + hidden.reason);
  output.Tell(interpreter_channel::kUnlisted,
              {hidden.why, JoinHostPath(target.directory, hidden.name)});
}

// A name that the look at it for its line found to be one that cannot be looked at.
NotListed CannotBeLookedAtNow(std::string_view name) {
  return NotListed{std::string(name), " is no file or directory and is not listed",
                   "cannot be looked at (" + std::string(std::strerror(errno)) + ")"};
}

}  // namespace

std::string DosDirectoryName(SystemCalls& calls, const std::string& hostDirectory) {
  std::string path;
  if (calls.RealPath(hostDirectory, path) != 0) path = hostDirectory;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + UpperAscii(path);
}

std::array<std::string, 4> ListingHeading(std::string_view dosDirectory) {
  return {"", " Volume in drive C has no label", " Directory of  " + std::string(dosDirectory), ""};
}

namespace {

// `value` right-aligned in the blank columns that end before `end`, two digits at a time.
void PutRight(char* end, std::uint32_t value) {
  for (; value >= 100; value /= 100) {
    end -= 2;
    PutTwoDigits(end, value % 100);
  }
  if (value >= 10) {
    PutTwoDigits(end - 2, value);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// The size, then "  mm-dd-yy  hh:mmx": 9 + 2 + 8 + 2 + 6 blank columns at `at`.
void PutColumns(char* at, bool isDirectory, std::uint64_t size, const std::tm& time) {
  if (isDirectory) {
    std::memcpy(at, " <DIR>   ", 9);
  } else {
    PutRight(at + 9, static_cast<std::uint32_t>(std::min(size, kMaxColumnValue)));
  }
  // The fields of a time that DOS holds, none below 0.
  const auto month = static_cast<unsigned>(time.tm_mon + 1);
  const auto hour = static_cast<unsigned>(time.tm_hour);
  PutTwoDigits(at + 11, month);
  if (month < 10) at[11] = ' ';
  at[13] = '-';
  PutTwoDigits(at + 14, static_cast<unsigned>(time.tm_mday));
  at[16] = '-';
  PutTwoDigits(at + 17, static_cast<unsigned>(time.tm_year));
  const unsigned hourOfTwelve = hour % 12 == 0 ? 12 : hour % 12;
  PutTwoDigits(at + 21, hourOfTwelve);
  if (hourOfTwelve < 10) at[21] = ' ';
  at[23] = ':';
  PutTwoDigits(at + 24, static_cast<unsigned>(time.tm_min));
  at[26] = hour < 12 ? 'a' : 'p';
}

// An entry's line: the name and the extension in capitals, blank-padded to the 8 and 3 columns
// that they have at most, a blank between them, then PutColumns.
constexpr size_t kLineColumns = 8 + 1 + 3 + 27;

// The line of an entry named `name` (a DOS name in capitals, "." or ".."), into kLineColumns
// at `at`.
void PutEntryLine(char* at, std::string_view name, bool isDirectory, std::uint64_t size,
                  const std::tm& time) {
  std::memset(at, ' ', kLineColumns);
  const bool dots = name == "." || name == "..";
  const size_t dot = dots ? std::string_view::npos : name.find('.');
  name.substr(0, dot).copy(at, 8);
  if (dot != std::string_view::npos) name.substr(dot + 1).copy(at + 9, 3);
  PutColumns(at + 12, isDirectory, size, time);
}

void PutListedLine(char* at, const Listed& entry) {
  const std::string_view name(entry.name.data(), ::strnlen(entry.name.data(), entry.name.size()));
  const bool isDirectory = entry.size == kDirectory;
  PutEntryLine(at, name, isDirectory, isDirectory ? 0 : entry.size, FromDosStamp(entry.modified));
}

}  // namespace

std::string ListingEntryLine(const ListingEntry& entry) {
  std::string line(kLineColumns, ' ');
  PutEntryLine(line.data(), UpperAscii(entry.name), entry.isDirectory, entry.size, entry.modified);
  return line;
}

std::string ListingClosingLine(std::size_t count, std::uint64_t freeBytes) {
  return Format("%9zu File(s) %9llu bytes free", count,
                static_cast<unsigned long long>(std::min(freeBytes, kMaxColumnValue)));
}

CommandStatus RunDir(NameResolver& names, const std::vector<std::string>& arguments,
                     CommandOutput& output) {
  if (arguments.size() > 1) {
    output.Message(messages::kInvalidNumberOfParameters);
    return CommandStatus::kFailed;
  }
  const ListingTarget target = FindTarget(names, arguments.empty() ? "" : UpperAscii(arguments[0]));

  const std::string dosDirectory = DosDirectoryName(names.calls(), target.directory);
  const DosPattern pattern(target.pattern);
  ListingStats stats(names.calls(), target.directory);
  std::vector<ListingEntry> dots;  // "." and ".." come first, in a subdirectory
  if (dosDirectory != "C:\\") {
    for (const char* name : {".", ".."}) {
      Listed listed{};
      if (pattern.Matches(name) && stats.Stat(name, listed) == ListingStats::Look::kListed) {
        dots.push_back(EntryOf(name, listed));
      }
    }
  }
  const DosDirectory directory =
      ReadDosDirectory(names.calls(), target.directory,
                       ErrorContext(Place::kNameResolver, "read directory", target.directory));
  // A listing without a file that is there would pass for a whole one.
  for (size_t entry : directory.failedLooks) {
    if (pattern.Matches(directory.host.name(entry))) {
      throw LookFailure(directory, target.directory, entry, Place::kNameResolver);
    }
  }
  for (const NotListed& hidden : directory.notListed) SayNotListed(output, target, hidden);
  std::vector<Listed> listed;
  listed.reserve(directory.visibleCount);
  for (size_t entry = 0; entry < directory.host.size(); ++entry) {
    if (!directory.visible[entry]) continue;
    const std::string_view name = directory.host.name(entry);
    if (!pattern.Matches(name)) continue;
    Listed found{};
    const ListingStats::Look look = stats.Stat(name, found);
    if (look == ListingStats::Look::kCannot)
      SayNotListed(output, target, CannotBeLookedAtNow(name));
    if (look != ListingStats::Look::kListed) continue;
    PutName(name, found.name);
    listed.push_back(found);
  }
  // No two listed names are alike in capitals (DOS sees one of case twins): their capitals
  // alone give the order.
  std::sort(listed.begin(), listed.end(), ComesBefore);

  for (const std::string& line : ListingHeading(dosDirectory)) output.Line(line);
  const size_t count = dots.size() + listed.size();
  if (count == 0) {
    output.Message(messages::kFileNotFound);
    return CommandStatus::kNothingFound;
  }
  for (const ListingEntry& entry : dots) output.Line(ListingEntryLine(entry));
  char line[kLineColumns];
  for (const Listed& entry : listed) {
    PutListedLine(line, entry);
    output.Line(std::string_view(line, kLineColumns));
  }
  output.Line(ListingClosingLine(count, FreeBytes(names.calls(), target.directory)));
  return CommandStatus::kDone;
}

}  // namespace talmero
