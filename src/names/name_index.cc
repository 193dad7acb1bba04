#include "names/name_index.h"

#include <algorithm>
#include <cstring>

#include "names/ascii.h"

namespace talmero {
namespace {

// A hash that sees no case: every byte is taken with its 0x20 bit set, which makes the
// capitals their small letters (and a few other bytes alike: the comparison tells them apart).
// Eight bytes a step; a name of eight bytes or more ends with its last eight, overlapping the
// step before, so that no step copies a part of a word.
std::uint64_t FoldedHash(std::string_view name) {
  constexpr std::uint64_t kFold = 0x2020202020202020ull;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = name.size() * kMultiplier;
  const auto step = [&](std::uint64_t word) {
    hash = (hash ^ (word | kFold)) * kMultiplier;
    hash ^= hash >> 29;
  };
  const char* const at = name.data();
  const size_t size = name.size();
  std::uint64_t word = 0;
  if (size < 8) {
    for (size_t i = 0; i < size; ++i)
      word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    step(word);
  } else {
    size_t done = 0;
    for (; done + 8 < size; done += 8) {
      std::memcpy(&word, at + done, 8);
      step(word);
    }
    std::memcpy(&word, at + size - 8, 8);
    step(word);
  }
  return (hash ^ (hash >> 32)) * kMultiplier;
}

// The high half of the hash: a name's tag, and where in the table its probe starts (its low
// bits), so that a grown table is filled again from the tags alone.
std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The table is kept at most 80% full, so that a probe stays short; a power of two, so that a
// slot is found by a mask.
size_t SlotsFor(size_t entries) {
  size_t slots = 16;
  while (entries * 5 > slots * 4) slots *= 2;
  return slots;
}

}  // namespace

NameIndex::NameIndex(const DirectoryEntries& entries)
    : entries_(entries), slots_(SlotsFor(entries.size()), Slot{0, 0}) {
  for (size_t i = 0; i < entries.size(); ++i) Insert(static_cast<std::uint32_t>(i));
}

void NameIndex::Add(size_t entry) {
  if ((used_ + 1) * 5 > slots_.size() * 4) Grow();
  Insert(static_cast<std::uint32_t>(entry));
}

void NameIndex::Grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0});
  old.swap(slots_);
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.entry != 0) Insert(slot);
  }
}

void NameIndex::Insert(std::uint32_t entry) {
  Insert(Slot{entry + 1, TagOf(FoldedHash(entries_.name(entry)))});
}

void NameIndex::Insert(Slot slot) {
  size_t at = slot.tag & (slots_.size() - 1);
  while (slots_[at].entry != 0) at = Next(at);
  slots_[at] = slot;
  ++used_;
}

size_t NameIndex::Find(std::string_view name) const {
  const std::uint64_t hash = FoldedHash(name);
  const std::uint32_t tag = TagOf(hash);
  size_t found = kNone;
  for (size_t at = tag & (slots_.size() - 1); slots_[at].entry != 0; at = Next(at)) {
    if (slots_[at].tag != tag) continue;
    const size_t entry = slots_[at].entry - 1;
    const std::string_view candidate = entries_.name(entry);
    if (!SameFolded(candidate, name)) continue;
    if (candidate == name) return entry;  // the exact name wins
    if (found == kNone || candidate < entries_.name(found)) found = entry;
  }
  return found;
}

std::vector<size_t> NameIndex::FindAll(std::string_view name) const {
  const std::uint64_t hash = FoldedHash(name);
  const std::uint32_t tag = TagOf(hash);
  std::vector<size_t> found;
  for (size_t at = tag & (slots_.size() - 1); slots_[at].entry != 0; at = Next(at)) {
    if (slots_[at].tag != tag) continue;
    const size_t entry = slots_[at].entry - 1;
    if (SameFolded(entries_.name(entry), name)) found.push_back(entry);
  }
  return found;
}

}  // namespace talmero
