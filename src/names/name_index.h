#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "system/directory_entries.h"

namespace talmero {

// Finds the entries of a DirectoryEntries by name without regard to case (ASCII letters
// only), as DOS sees names: an exact match first, else the first match in byte order. Linear
// in memory and time: a power-of-two hash table of entry numbers, each with a tag of its name's
// hash beside it, so that a look-up touches an entry only when its tag matches. It saves 5.3%
// of a run's user instructions at 10,000 files against std::unordered_multimap
// (bench/speed_paths.py).
class NameIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Indexes every entry; Add indexes one more, after the entries have grown by it.
  explicit NameIndex(const DirectoryEntries& entries);
  void Add(size_t entry);

  // The entry that `name` finds, kNone when none.
  size_t Find(std::string_view name) const;
  // Every entry that DOS sees as `name` (its case twins and itself), in no set order.
  std::vector<size_t> FindAll(std::string_view name) const;

 private:
  struct Slot {
    std::uint32_t entry;  // entry number + 1; 0 is empty
    std::uint32_t tag;    // the high half of the name's hash
  };
  void Grow();
  void Insert(std::uint32_t entry);
  void Insert(Slot slot);
  size_t Next(size_t at) const { return (at + 1) & (slots_.size() - 1); }

  const DirectoryEntries& entries_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace talmero
