#include "command/dir_command.h"

#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "command/messages.h"
#include "platform/dos_files.h"
#include "platform/dos_name.h"

namespace talmero {
namespace {

constexpr std::uint64_t kMaxColumnValue = 999'999'999;  // nine columns

std::string Format(const char* format, auto... values) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, static_cast<size_t>(std::max(length, 0)));
}

std::string DateField(const std::tm& time) {
  return Format("%2d-%02d-%02d", time.tm_mon + 1, time.tm_mday, time.tm_year % 100);
}

std::string TimeField(const std::tm& time) {
  const int hour = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
  return Format("%2d:%02d%c", hour, time.tm_min, time.tm_hour < 12 ? 'a' : 'p');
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

// The entry's size, date and kind; false when it is gone or is no file or directory.
bool StatEntry(SystemCalls& calls, const std::string& path, ListingEntry& entry) {
  struct stat status;
  if (calls.Stat(path, &status) != 0) return false;
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return false;
  entry.isDirectory = S_ISDIR(status.st_mode);
  entry.size = static_cast<std::uint64_t>(status.st_size);
  entry.modified = DosTime(status.st_mtime);
  return true;
}

std::uint64_t FreeBytes(const std::string& directory) {
  struct statvfs volume;
  if (::statvfs(directory.c_str(), &volume) != 0) return 0;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

// What DIR lists: the directory and the pattern, "*.*" for a directory named whole, and
// ".*" added to a pattern without an extension.
struct ListingTarget {
  std::string directory;
  std::string pattern;
};

ListingTarget FindTarget(HostNames& names, std::string_view fileSpec) {
  const FileSpec split = SplitFileSpec(fileSpec);
  ListingTarget target{ResolveDirectory(names, split.directoryPart, Place::kHostNames),
                       std::string(split.pattern)};
  if (!target.pattern.empty() && !HasWildcards(target.pattern)) {
    const HostName named = names.Resolve(fileSpec, Place::kHostNames);
    if (named.exists && named.isDirectory) target = ListingTarget{named.path, ""};
  }
  if (target.pattern.empty()) target.pattern = "*.*";
  if (target.pattern.find('.') == std::string::npos) target.pattern += ".*";
  return target;
}

}  // namespace

std::string DosDirectoryName(const std::string& hostDirectory) {
  char resolved[PATH_MAX];
  std::string path = ::realpath(hostDirectory.c_str(), resolved) ? resolved : hostDirectory;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + UpperAscii(path);
}

std::array<std::string, 4> ListingHeading(std::string_view dosDirectory) {
  return {"", " Volume in drive C has no label", " Directory of  " + std::string(dosDirectory), ""};
}

std::string ListingEntryLine(const ListingEntry& entry) {
  std::string base = entry.name;
  std::string extension;
  if (entry.name != "." && entry.name != "..") {
    const size_t dot = entry.name.find('.');
    if (dot != std::string::npos) {
      base = entry.name.substr(0, dot);
      extension = entry.name.substr(dot + 1);
    }
  }
  const std::string size =
      entry.isDirectory
          ? std::string(" <DIR>   ")
          : Format("%9llu", static_cast<unsigned long long>(std::min(entry.size, kMaxColumnValue)));
  return Format("%-8s %-3s", UpperAscii(base).c_str(), UpperAscii(extension).c_str()) + size +
         "  " + DateField(entry.modified) + "  " + TimeField(entry.modified);
}

std::string ListingClosingLine(std::size_t count, std::uint64_t freeBytes) {
  return Format("%9zu File(s) %9llu bytes free", count,
                static_cast<unsigned long long>(std::min(freeBytes, kMaxColumnValue)));
}

CommandStatus RunDir(HostNames& names, const std::vector<std::string>& arguments,
                     CommandOutput& output) {
  if (arguments.size() > 1) {
    output.Message(messages::kInvalidNumberOfParameters);
    return CommandStatus::kFailed;
  }
  const ListingTarget target = FindTarget(names, arguments.empty() ? "" : UpperAscii(arguments[0]));

  const std::string dosDirectory = DosDirectoryName(target.directory);
  std::vector<ListingEntry> listed;
  if (dosDirectory != "C:\\") {
    for (const char* dots : {".", ".."}) {
      ListingEntry entry{dots};
      if (MatchesDosPattern(target.pattern, dots) &&
          StatEntry(names.calls(), JoinHostPath(target.directory, dots), entry)) {
        listed.push_back(entry);
      }
    }
  }
  const size_t firstFile = listed.size();
  const DosDirectory seen = ReadDosDirectory(names.calls(), target.directory, Place::kHostNames);
  for (const NotListed& hidden : seen.notListed) {
    if (::fnmatch(target.pattern.c_str(), hidden.name.c_str(), FNM_CASEFOLD) == 0) {
      output.Message(hidden.name + hidden.reason);
    }
  }
  for (const HostEntry& host : seen.entries) {
    ListingEntry entry{host.name};
    if (MatchesDosPattern(target.pattern, host.name) &&
        StatEntry(names.calls(), JoinHostPath(target.directory, host.name), entry)) {
      listed.push_back(entry);
    }
  }
  std::sort(listed.begin() + static_cast<std::ptrdiff_t>(firstFile), listed.end(),
            [](const ListingEntry& a, const ListingEntry& b) {
              return std::pair(UpperAscii(a.name), a.name) < std::pair(UpperAscii(b.name), b.name);
            });

  for (const std::string& line : ListingHeading(dosDirectory)) output.Line(line);
  if (listed.empty()) {
    output.Message(messages::kFileNotFound);
    return CommandStatus::kNothingFound;
  }
  for (const ListingEntry& entry : listed) output.Line(ListingEntryLine(entry));
  output.Line(ListingClosingLine(listed.size(), FreeBytes(target.directory)));
  return CommandStatus::kDone;
}

}  // namespace talmero
