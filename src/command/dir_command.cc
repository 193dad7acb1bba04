#include "command/dir_command.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "command/messages.h"
#include "names/dos_directory.h"
#include "names/dos_name.h"
#include "names/dos_path.h"
#include "system/ascii.h"

namespace talmero {
namespace {

constexpr std::uint64_t kMaxColumnValue = 999'999'999;  // nine columns

std::string Format(const char* format, auto... values) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, static_cast<size_t>(std::max(length, 0)));
}

// The local date and time of a modification, within the years 1980 to 2099 that DOS holds.
std::tm DosTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  if (local.tm_year < 80) {
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  } else if (local.tm_year > 199) {
    local = std::tm{};
    local.tm_year = 199;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
  }
  return local;
}

// What the listing needs of an entry, in a few bytes: a directory of 200,000 files is listed
// in a few MiB.
struct Listed {
  std::uint32_t entry;  // in the directory's entries
  std::uint32_t size;   // as the listing shows it: nine digits at most; kDirectory for one
  std::time_t modified;
};
constexpr std::uint32_t kDirectory = 0xFFFFFFFF;

// The entry's size, date and kind; false when it is gone or is no file or directory.
bool StatListed(SystemCalls& calls, const std::string& path, Listed& listed) {
  struct stat status;
  if (calls.Stat(path, &status) != 0) return false;
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return false;
  listed.size = S_ISDIR(status.st_mode)
                    ? kDirectory
                    : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                          static_cast<std::uint64_t>(status.st_size), kMaxColumnValue));
  listed.modified = status.st_mtime;
  return true;
}

ListingEntry EntryOf(std::string_view name, const Listed& listed) {
  const bool isDirectory = listed.size == kDirectory;
  return ListingEntry{std::string(name), isDirectory, isDirectory ? 0 : listed.size,
                      DosTime(listed.modified)};
}

// DOS order: the names in capitals.
bool BeforeInDosOrder(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  auto upper = [](char c) { return static_cast<unsigned char>(AsciiUpper(c)); };
  for (size_t i = 0; i < common; ++i) {
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]);
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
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

// `value` right-aligned in `width` columns, blank-padded, into `at`; the value fits.
void PutRight(char* at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = value == 0 && i < width - 1 ? ' ' : static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

void PutTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// A name or extension in capitals, blank-padded to `width` columns or as long as it is.
void AppendField(std::string& line, std::string_view text, size_t width) {
  const size_t start = line.size();
  line.append(text);
  for (size_t i = start; i < line.size(); ++i) line[i] = AsciiUpper(line[i]);
  if (text.size() < width) line.append(width - text.size(), ' ');
}

}  // namespace

std::string ListingEntryLine(const ListingEntry& entry) {
  std::string line;
  AppendListingEntryLine(line, entry);
  return line;
}

void AppendListingEntryLine(std::string& line, const ListingEntry& entry) {
  std::string_view base = entry.name;
  std::string_view extension;
  if (entry.name != "." && entry.name != "..") {
    const size_t dot = base.find('.');
    if (dot != std::string_view::npos) {
      extension = base.substr(dot + 1);
      base = base.substr(0, dot);
    }
  }
  line.reserve(line.size() + 40 + base.size() + extension.size());
  AppendField(line, base, 8);
  line += ' ';
  AppendField(line, extension, 3);
  // The size, then "  mm-dd-yy  hh:mmx": 9 + 2 + 8 + 2 + 6 columns.
  char columns[27];
  std::memset(columns, ' ', sizeof columns);
  if (entry.isDirectory) {
    std::memcpy(columns, " <DIR>   ", 9);
  } else {
    PutRight(columns, std::min(entry.size, kMaxColumnValue), 9);
  }
  const std::tm& time = entry.modified;
  PutRight(columns + 11, static_cast<std::uint64_t>(time.tm_mon + 1), 2);
  columns[13] = '-';
  PutTwoDigits(columns + 14, time.tm_mday);
  columns[16] = '-';
  PutTwoDigits(columns + 17, time.tm_year % 100);
  const int hour = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
  PutRight(columns + 21, static_cast<std::uint64_t>(hour), 2);
  columns[23] = ':';
  PutTwoDigits(columns + 24, time.tm_min);
  columns[26] = time.tm_hour < 12 ? 'a' : 'p';
  line.append(columns, sizeof columns);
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
  std::vector<ListingEntry> dots;  // "." and ".." come first, in a subdirectory
  if (dosDirectory != "C:\\") {
    for (const char* name : {".", ".."}) {
      Listed listed{};
      if (MatchesDosPattern(target.pattern, name) &&
          StatListed(names.calls(), JoinHostPath(target.directory, name), listed)) {
        dots.push_back(EntryOf(name, listed));
      }
    }
  }
  const DosDirectory directory =
      ReadDosDirectory(names.calls(), target.directory, Place::kNameResolver);
  for (const NotListed& hidden : directory.notListed) {
    if (::fnmatch(target.pattern.c_str(), hidden.name.c_str(), FNM_CASEFOLD) == 0) {
      output.Message(hidden.name + hidden.reason);
    }
  }
  std::vector<Listed> listed;
  listed.reserve(directory.visible.size());
  for (std::uint32_t entry : directory.visible) {
    const std::string_view name = directory.host.name(entry);
    Listed found{entry, 0, 0};
    if (MatchesDosPattern(target.pattern, name) &&
        StatListed(names.calls(), JoinHostPath(target.directory, name), found)) {
      listed.push_back(found);
    }
  }
  std::sort(listed.begin(), listed.end(), [&directory](const Listed& a, const Listed& b) {
    return BeforeInDosOrder(directory.host.name(a.entry), directory.host.name(b.entry));
  });

  for (const std::string& line : ListingHeading(dosDirectory)) output.Line(line);
  const size_t count = dots.size() + listed.size();
  if (count == 0) {
    output.Message(messages::kFileNotFound);
    return CommandStatus::kNothingFound;
  }
  for (const ListingEntry& entry : dots) output.Line(ListingEntryLine(entry));
  std::string line;  // one buffer for every line
  for (const Listed& entry : listed) {
    line.clear();
    AppendListingEntryLine(line, EntryOf(directory.host.name(entry.entry), entry));
    output.Line(line);
  }
  output.Line(ListingClosingLine(count, FreeBytes(names.calls(), target.directory)));
  return CommandStatus::kDone;
}

}  // namespace talmero
