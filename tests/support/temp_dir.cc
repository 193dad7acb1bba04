/*
 * Gives tests real files to work on: a scratch directory, a scoped change of the process's working
 * directory, and calls that write, read, find and date files. The two classes undo their work in
 * their destructors, so a CurrentDirectory declared after its TempDir leaves the directory before
 * it is removed.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talmero::testing {

TempDir::TempDir(const std::string& base) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = (!base.empty()       ? base
                         : tmpdir && *tmpdir ? std::string(tmpdir)
                                             : std::string("/tmp")) +
                        "/talmero-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so the string holds the real path only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  // Read-only files stay removable: only their directory's permissions matter.
  std::filesystem::remove_all(path_, ignored);
}

CurrentDirectory::CurrentDirectory(const std::string& path)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file sets the failbit of `bytes` here, but its string is still empty, as wanted.
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) {
  struct stat status;
  // lstat does not follow links, so a dangling link exists too.
  return ::lstat(path.c_str(), &status) == 0;
}

// A changed path proves a match; an unchanged one may be an exact match or none, so the disk
// decides.
bool ExistsInAnyCase(const std::string& path) { return InAnyCase(path) != path || Exists(path); }

std::string InAnyCase(const std::string& path) {
  const std::filesystem::path wanted(path);
  const std::filesystem::path directory =
      wanted.has_parent_path() ? wanted.parent_path() : std::filesystem::path(".");
  auto folded = [](std::string name) {
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
  };
  std::error_code ignored;
  // A directory that can't be opened gives no entries, and the path comes back as given.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    if (folded(entry.path().filename()) == folded(wanted.filename())) {
      return (directory / entry.path().filename()).string();
    }
  }
  return path;
}

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

void SetModified(const std::string& path, int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  const timespec when{std::mktime(&local), 0};
  const timespec times[2] = {when, when};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat failed for " + path);
  }
}

}  // namespace talmero::testing
