#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmero {

// The entries of a host directory: the names back to back in one string, and for each entry
// where its name lies and what it is (eight bytes), so that a directory of 200,000 files
// takes a few MiB. The errno value of an entry that could not be looked at is kept apart, with
// those entries only.
class DirectoryEntries {
 public:
  // What an entry is: a regular file, a directory, anything else (a FIFO, a socket, a device);
  // kUnknown until it is looked at (a symbolic link, an entry of a file system that does not
  // say); then kNowhere for a link that leads nowhere (or an entry gone since the scan), and
  // kLookFailed when the look failed otherwise (lookError).
  enum class Kind : std::uint8_t { kOther, kRegular, kDirectory, kUnknown, kNowhere, kLookFailed };

  void Add(std::string_view name, Kind kind);
  // What a look at entry i found; MarkLookFailed: the errno value of the look that failed. Entries
  // are marked as failed looks in the order of their numbers.
  void SetKind(size_t i, Kind kind) { entries_[i].kind = kind; }
  void MarkLookFailed(size_t i, int error);
  // The errno value of the failed look at entry i; 0 for an entry that is not kLookFailed.
  int lookError(size_t i) const;
  size_t size() const { return entries_.size(); }
  std::string_view name(size_t i) const {
    return std::string_view(names_.data() + entries_[i].offset, entries_[i].length);
  }
  Kind kind(size_t i) const { return entries_[i].kind; }

 private:
  struct Entry {
    std::uint32_t offset;  // in names_
    std::uint8_t length;
    Kind kind;
  };
  std::string names_;
  std::vector<Entry> entries_;
  std::vector<std::pair<size_t, int>> failedLooks_;  // entry and errno value, by entry number
};

// Whether a look failed by the nature of the entry, not by a fault: a link that leads round in
// a circle (ELOOP) or a path too long to follow (ENAMETOOLONG). Such an entry is no file for
// DOS; any other failure but a vanished entry (ENOENT, ENOTDIR) is a fault to be reported.
bool CannotBeLookedAt(int error);

}  // namespace talmero
