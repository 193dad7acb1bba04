/*
 * Packs names back to back into fixed blocks and a small record for each into fixed chunks, so
 * adding never moves what is stored.
 */
#include "system/directory_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talmero {

void DirectoryEntries::Add(std::string_view name, Kind kind) {
  name = name.substr(0, 255);  // a host name never is longer
  // Blocks and chunks are written before they are read: left as the allocator gives them.
  if (used_ + name.size() > kBlock) {
    // With 65,530 bytes used, a 10-byte name would end past 65,536, so it starts a new block at
    // offset 0; no name spans two blocks.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_ = 0;
  }
  if (size_ % kChunk == 0) chunks_.push_back(std::make_unique_for_overwrite<Entry[]>(kChunk));
  std::copy(name.begin(), name.end(), blocks_.back().get() + used_);
  chunks_.back()[size_ % kChunk] =
      Entry{static_cast<std::uint16_t>(blocks_.size() - 1), static_cast<std::uint16_t>(used_),
            static_cast<std::uint8_t>(name.size()), kind};
  ++size_;
  used_ += name.size();
}

void DirectoryEntries::MarkUnlooked(size_t i, int error) {
  At(i).kind = Kind::kUnlooked;
  unlooked_.emplace_back(i, error);
}

int DirectoryEntries::lookError(size_t i) const {
  if (At(i).kind != Kind::kUnlooked) return 0;
  // The binary search relies on marks having been added in ascending entry order.
  const auto found =
      std::lower_bound(unlooked_.begin(), unlooked_.end(), i,
                       [](const auto& mark, size_t entry) { return mark.first < entry; });
  return found != unlooked_.end() && found->first == i ? found->second : 0;
}

bool CannotBeLookedAt(int error) { return error == ELOOP || error == ENAMETOOLONG; }

}  // namespace talmero
