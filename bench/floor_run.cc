// The floor that the file system sets for a run over a board: the system calls that TALMERO
// makes for each converted file, in the same order, with no other work. Written for the
// benchmark's board only (lines ended by CR LF, no Ctrl-Z, none longer than 255 characters,
// names in capitals in an inbound directory whose name is given in lower case); the
// benchmark checks that its .TXT files are TALMERO's, byte for byte, and its log lines too,
// but for their time.
//
// Usage: floor_run IN OUT LOG (in the board's directory). Like the program, it has a child
// list the inbound directory into the work list (one stat per file), makes the work list of
// the listing, has a child rename it, converts every listed file, appends a log line for
// each, and ends with one syncfs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
constexpr int kReadFile = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
constexpr const char* kListFile = "SDAFILE.DOC";
constexpr const char* kTempFile = "TEMP.LST";
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void WriteAll(int descriptor, const char* bytes, size_t size) {
  if (size > 0 && write(descriptor, bytes, size) != static_cast<ssize_t>(size)) Fail("write");
}

char* PutTwo(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

char* PutRight(char* at, unsigned long value, int width, char fill = ' ') {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = value == 0 && i < width - 1 ? fill : static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

bool IsSdaName(std::string_view name) {
  if (name.size() < 5 || name.size() > 12) return false;
  const std::string_view extension = name.substr(name.size() - 4);
  return strncasecmp(extension.data(), ".SDA", 4) == 0;
}

struct Entry {
  std::string name;
  off_t size;
  time_t modified;
};

// The child's listing: the matching names with their size and time, in name order, in the
// listing's columns, written in pieces of 64 KiB.
int ListInbound(const char* inbound) {
  const int out = open(kListFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (out < 0) Fail("open listing");
  DIR* directory = opendir(inbound);
  if (directory == nullptr) Fail("opendir");
  std::vector<Entry> entries;
  std::string path = std::string(inbound) + "/";
  const size_t prefix = path.size();
  while (const dirent* entry = readdir(directory)) {
    if (!IsSdaName(entry->d_name)) continue;
    path.resize(prefix);
    path += entry->d_name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    entries.push_back(Entry{entry->d_name, status.st_size, status.st_mtime});
  }
  closedir(directory);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::vector<char> block(kBlock + 256);
  size_t used = 0;
  const char heading[] = "\r\n Volume in drive C has no label\r\n Directory of  C:\\IN\r\n\r\n";
  std::memcpy(block.data(), heading, sizeof heading - 1);
  used = sizeof heading - 1;
  for (const Entry& entry : entries) {
    char* at = block.data() + used;
    const size_t dot = entry.name.find('.');
    std::memset(at, ' ', 39);
    std::memcpy(at, entry.name.data(), dot);
    std::memcpy(at + 9, entry.name.data() + dot + 1, entry.name.size() - dot - 1);
    PutRight(at + 12, static_cast<unsigned long>(entry.size), 9);
    tm local;
    localtime_r(&entry.modified, &local);
    PutRight(at + 23, static_cast<unsigned long>(local.tm_mon + 1), 2);
    at[25] = '-';
    PutTwo(at + 26, local.tm_mday);
    at[28] = '-';
    PutTwo(at + 29, local.tm_year % 100);
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    PutRight(at + 33, static_cast<unsigned long>(hour), 2);
    at[35] = ':';
    PutTwo(at + 36, local.tm_min);
    at[38] = local.tm_hour < 12 ? 'a' : 'p';
    at[39] = '\r';
    at[40] = '\n';
    used += 41;
    if (used >= kBlock) {
      WriteAll(out, block.data(), kBlock);
      std::memmove(block.data(), block.data() + kBlock, used - kBlock);
      used -= kBlock;
    }
  }
  struct statvfs volume;
  statvfs(inbound, &volume);
  char* at = block.data() + used;
  at = PutRight(at, entries.size(), 9);
  std::memcpy(at, " File(s) ", 9);
  at = PutRight(at + 9, std::min<unsigned long>(volume.f_bavail * volume.f_frsize, 999999999), 9);
  std::memcpy(at, " bytes free\r\n", 13);
  WriteAll(out, block.data(), static_cast<size_t>(at + 13 - block.data()));
  close(out);
  return 0;
}

void RunChild(const char* self, const char* mode, const char* argument) {
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    execl("/proc/self/exe", self, mode, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("child");
  }
}

// The work list: "NAME.SDA mm-dd-yy hh:mmx" for every entry line of the listing, one write
// for the lines of each block read.
void MakeWorkList() {
  const int in = open(kListFile, kReadFile);
  const int out = open(kTempFile, kNewFile, 0666);
  if (in < 0 || out < 0) Fail("open work list");
  std::vector<char> block(kBlock);
  std::string carried;
  std::string pending;
  for (;;) {
    const ssize_t got = read(in, block.data(), kBlock);
    if (got < 0) Fail("read listing");
    if (got == 0) break;
    carried.append(block.data(), static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = carried.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string_view line(carried.data() + start, end - start);
      if (line.size() < 39 || line[0] == ' ' || line[0] == '.') continue;
      pending.append(line.substr(0, line.find(' ')));
      pending += '.';
      pending.append(line.substr(9, 3));
      pending += ' ';
      pending.append(line.substr(23, 8));
      pending += ' ';
      pending.append(line.substr(33, 6));
      pending += "\r\n";
    }
    carried.erase(0, start);
    WriteAll(out, pending.data(), pending.size());
    pending.clear();
  }
  close(in);
  close(out);
  unlink(kListFile);
}

// One listed file: the second line, the first, then the rest, and its log line.
void Convert(std::string_view base, const std::string& inbound, const std::string& outbound,
             const char* log, std::string_view logPrefix, std::vector<char>& data,
             std::string& logLine) {
  const std::string sda = inbound + "/" + std::string(base) + ".SDA";
  const std::string txt = outbound + "/" + std::string(base) + ".TXT";
  const int in = open(sda.c_str(), kReadFile);
  if (in < 0) Fail("open .SDA");
  struct stat status;
  if (fstat(in, &status) != 0) Fail("fstat");
  const int out = open(txt.c_str(), kNewFile, 0666);
  if (out < 0) Fail("open .TXT");
  const size_t size = static_cast<size_t>(status.st_size);
  if (data.size() < 2 * size) data.resize(2 * size);
  if (read(in, data.data(), size) != static_cast<ssize_t>(size)) Fail("read .SDA");
  const std::string_view text(data.data(), size);
  const size_t first = text.find("\r\n") + 2;
  const size_t second = text.find("\r\n", first) + 2;
  char* to = data.data() + size;
  std::memcpy(to, text.data() + first, second - first);
  std::memcpy(to + second - first, text.data(), first);
  std::memcpy(to + second, text.data() + second, size - second);
  WriteAll(out, to, size);

  const int logFile =
      open(log, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (logFile < 0 || fstat(logFile, &status) != 0) Fail("open log");
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char stamp[20] = "+ dd Mon hh:mm:ss ";
  PutTwo(stamp + 2, local.tm_mday);
  std::memcpy(stamp + 5, kMonths[local.tm_mon], 3);
  PutTwo(stamp + 9, local.tm_hour);
  PutTwo(stamp + 12, local.tm_min);
  PutTwo(stamp + 15, local.tm_sec);
  logLine.assign(stamp, 18);
  logLine += "TALMERO Processing ";
  logLine += logPrefix;
  for (char c : base) logLine += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  logLine += ".sda\r\n";
  WriteAll(logFile, logLine.data(), logLine.size());
  close(logFile);
  close(in);
  close(out);
}

int ConvertBoard(const char* self, const std::string& inbound, const std::string& outbound,
                 const char* log) {
  RunChild(self, "--list", inbound.c_str());
  MakeWorkList();
  RunChild(self, "--rename", kTempFile);
  // The output directory is scanned once, as the program scans it to know that no twin exists.
  DIR* scanned = opendir(outbound.c_str());
  if (scanned == nullptr) Fail("opendir output");
  while (readdir(scanned) != nullptr) {
  }
  closedir(scanned);
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int list = open(kListFile, kReadFile);
  if (list < 0 || here < 0) Fail("open work list");
  std::string logPrefix = inbound + "\\";
  for (char& c : logPrefix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::vector<char> block(kBlock);
  std::vector<char> data;
  std::string carried;
  std::string logLine;
  for (;;) {
    const ssize_t got = read(list, block.data(), kBlock);
    if (got < 0) Fail("read work list");
    if (got == 0) break;
    carried.append(block.data(), static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = carried.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string_view line(carried.data() + start, end - start);
      Convert(line.substr(0, line.find('.')), inbound, outbound, log, logPrefix, data, logLine);
    }
    carried.erase(0, start);
  }
  close(list);
  unlink(kListFile);
  if (syncfs(here) != 0) Fail("syncfs");
  close(here);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) return ListInbound(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--rename") == 0) {
    return rename(argv[2], kListFile) == 0 ? 0 : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_run IN OUT LOG\n");
    return 2;
  }
  return ConvertBoard(argv[0], argv[1], argv[2], argv[3]);
}
