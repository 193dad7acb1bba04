#include "system/directory_entries.h"

#include <algorithm>

#include "system/ascii.h"

namespace talmero {
namespace {

size_t FoldedHash(std::string_view name) {
  size_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
  return hash;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

void DirectoryEntries::Add(std::string_view name, Kind kind) {
  name = name.substr(0, 255);  // a host name never is longer
  if (used_ + name.size() > kBlock) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  std::copy(name.begin(), name.end(), blocks_.back().get() + used_);
  entries_.push_back(Entry{static_cast<std::uint16_t>(blocks_.size() - 1),
                           static_cast<std::uint16_t>(used_),
                           static_cast<std::uint8_t>(name.size()), kind});
  used_ += name.size();
}

// The table is kept at most 70% full, so that a probe stays short.
size_t SlotsFor(size_t entries) { return std::max<size_t>(16, entries * 10 / 7 + 1); }

NameIndex::NameIndex(const DirectoryEntries& entries)
    : entries_(entries), slots_(SlotsFor(entries.size()), 0) {
  for (size_t i = 0; i < entries.size(); ++i) Insert(static_cast<std::uint32_t>(i));
}

void NameIndex::Add(size_t entry) {
  if ((used_ + 1) * 10 > slots_.size() * 7) Grow();
  Insert(static_cast<std::uint32_t>(entry));
}

void NameIndex::Grow() {
  std::vector<std::uint32_t> old(SlotsFor(used_ * 3 / 2), 0);
  old.swap(slots_);
  used_ = 0;
  for (std::uint32_t slot : old) {
    if (slot != 0) Insert(slot - 1);
  }
}

void NameIndex::Insert(std::uint32_t entry) {
  size_t at = FoldedHash(entries_.name(entry)) % slots_.size();
  while (slots_[at] != 0) at = Next(at);
  slots_[at] = entry + 1;
  ++used_;
}

size_t NameIndex::Find(std::string_view name) const {
  size_t found = kNone;
  for (size_t at = FoldedHash(name) % slots_.size(); slots_[at] != 0; at = Next(at)) {
    const size_t entry = slots_[at] - 1;
    const std::string_view candidate = entries_.name(entry);
    if (!SameFolded(candidate, name)) continue;
    if (candidate == name) return entry;  // the exact name wins
    if (found == kNone || candidate < entries_.name(found)) found = entry;
  }
  return found;
}

std::vector<size_t> NameIndex::FindAll(std::string_view name) const {
  std::vector<size_t> found;
  for (size_t at = FoldedHash(name) % slots_.size(); slots_[at] != 0; at = Next(at)) {
    const size_t entry = slots_[at] - 1;
    if (SameFolded(entries_.name(entry), name)) found.push_back(entry);
  }
  return found;
}

}  // namespace talmero
