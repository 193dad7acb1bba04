#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace talmero {

// The entries of a host directory, kept compactly: the names back to back in blocks of
// 64 KiB, six bytes for each entry besides in chunks of a fixed size, and nothing that grows
// by doubling, so that a directory of 200,000 files takes about 4 MiB. The errno value of an
// entry that could not be looked at is kept aside, with those entries only.
class DirectoryEntries {
 public:
  // What an entry is: a regular file, a directory, anything else (a FIFO, a socket, a device);
  // kUnknown until it is looked at (a symbolic link, an entry of a file system that does not
  // say); then kNowhere for a link that leads nowhere (or an entry gone since the scan), and
  // kUnlooked when the look failed otherwise (lookError).
  enum class Kind : std::uint8_t { kOther, kRegular, kDirectory, kUnknown, kNowhere, kUnlooked };

  void Add(std::string_view name, Kind kind);
  // What a look at entry i found; MarkUnlooked: the errno value of the look that failed. Entries
  // are marked unlooked in the order of their numbers.
  void SetKind(size_t i, Kind kind) { At(i).kind = kind; }
  void MarkUnlooked(size_t i, int error);
  // The errno value of the failed look at entry i; 0 for an entry that is not kUnlooked.
  int lookError(size_t i) const;
  size_t size() const { return size_; }
  std::string_view name(size_t i) const {
    const Entry& entry = At(i);
    return std::string_view(blocks_[entry.block].get() + entry.offset, entry.length);
  }
  Kind kind(size_t i) const { return At(i).kind; }

 private:
  static constexpr size_t kBlock = 64 * 1024;  // more than the longest name (255 bytes)
  static constexpr size_t kChunk = 1024;       // entries; a power of two, found by a shift
  struct Entry {
    std::uint16_t block;
    std::uint16_t offset;
    std::uint8_t length;
    Kind kind;
  };
  const Entry& At(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  Entry& At(size_t i) { return chunks_[i / kChunk][i % kChunk]; }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlock;  // in the last block
  std::vector<std::unique_ptr<Entry[]>> chunks_;
  size_t size_ = 0;
  std::vector<std::pair<size_t, int>> unlooked_;  // entry and errno value, by entry number
};

// Whether a look failed by the nature of the entry, not by a fault: a link that leads round in
// a circle (ELOOP) or a path too long to follow (ENAMETOOLONG). Such an entry is no file for
// DOS; any other failure but a vanished entry (ENOENT, ENOTDIR) is a fault to be reported.
bool CannotBeLookedAt(int error);

}  // namespace talmero
