#include "system/directory_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talmero {

void DirectoryEntries::Add(std::string_view name, Kind kind) {
  name = name.substr(0, 255);  // a host name never is longer
  entries_.push_back(Entry{static_cast<std::uint32_t>(names_.size()),
                           static_cast<std::uint8_t>(name.size()), kind});
  names_ += name;
}

void DirectoryEntries::MarkLookFailed(size_t i, int error) {
  entries_[i].kind = Kind::kLookFailed;
  failedLooks_.emplace_back(i, error);
}

int DirectoryEntries::lookError(size_t i) const {
  if (entries_[i].kind != Kind::kLookFailed) return 0;
  const auto found =
      std::lower_bound(failedLooks_.begin(), failedLooks_.end(), i,
                       [](const auto& mark, size_t entry) { return mark.first < entry; });
  return found != failedLooks_.end() && found->first == i ? found->second : 0;
}

bool CannotBeLookedAt(int error) { return error == ELOOP || error == ENAMETOOLONG; }

}  // namespace talmero
