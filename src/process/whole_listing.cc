#include "process/whole_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "errors/dos_error.h"
#include "system/signals.h"
#include "system/host_calls.h"

namespace talmero {
namespace {

constexpr std::string_view kFileNotFound = "File not found";

// Takes the last line off `text`, which ends with a line end; false when it does not.
bool TakeLastLine(std::string_view& text, std::string_view& line) {
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  const size_t start = text.rfind('\n');
  const size_t from = start == std::string_view::npos ? 0 : start + 1;
  line = text.substr(from);
  text = text.substr(0, from);
  return true;
}

// Takes the digits at the front of `text`; false where there are none.
bool TakeDigits(std::string_view& text) {
  const size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || text.empty()) return false;
  text.remove_prefix(digits == std::string_view::npos ? text.size() : digits);
  return true;
}

bool TakeBlanks(std::string_view& text) {
  const size_t blanks = text.find_first_not_of(' ');
  if (blanks == 0 || blanks == std::string_view::npos) return false;
  text.remove_prefix(blanks);
  return true;
}

// "        3 File(s)  12345678 bytes free": the count and the free bytes, each behind blanks.
bool IsClosingLine(std::string_view line) {
  if (!TakeBlanks(line) || !TakeDigits(line) || !line.starts_with(" File(s)")) return false;
  line.remove_prefix(8);
  return TakeBlanks(line) && TakeDigits(line) && line == " bytes free";
}

}  // namespace

bool IsWholeListing(std::string_view tail, std::string_view lastScreenLine) {
  std::string_view line;
  if (!TakeLastLine(tail, line)) return false;
  if (IsClosingLine(line)) return true;
  // Nothing matched: the heading's directory line and empty line, then "File not found".
  bool said = lastScreenLine == kFileNotFound;
  if (line == kFileNotFound) {
    said = true;
    if (!TakeLastLine(tail, line)) return false;
  }
  std::string_view directory;
  return said && line.empty() && TakeLastLine(tail, directory) &&
         directory.starts_with(" Directory of ");
}

std::string ReadListingTail(SystemCalls& calls, const std::string& path) {
  const HostCalls host(calls);
  const int descriptor = host.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (descriptor < 0) throw HostError(errno, Place::kRunCommand, "read", path);
  std::string tail(kListingTail, '\0');
  size_t taken = 0;
  int error = 0;
  try {
    struct stat status;
    if (calls.Fstat(descriptor, &status) != 0 ||
        calls.Seek(descriptor, std::max<off_t>(status.st_size - off_t{kListingTail}, 0), SEEK_SET) <
            0) {
      error = errno;
    }
    // To the end, or as far as kListingTail bytes reach, whatever each read takes.
    while (error == 0 && taken < tail.size()) {
      const ssize_t got = host.Read(descriptor, tail.data() + taken, tail.size() - taken);
      if (got < 0) error = errno;
      if (got <= 0) break;
      taken += static_cast<size_t>(got);
    }
  } catch (const RunEnding&) {
    calls.Close(descriptor);
    throw;
  }
  calls.Close(descriptor);
  if (error != 0) throw HostError(error, Place::kRunCommand, "read", path);
  tail.resize(taken);
  return tail;
}

}  // namespace talmero
