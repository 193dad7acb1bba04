#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "command/output.h"
#include "names/name_resolver.h"

namespace talmero {

// One line of a directory listing.
struct ListingEntry {
  std::string name;  // a DOS name, "." or ".."
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::tm modified{};
};

// The listing lines, column for column as MS-DOS 3.3 writes them.
std::array<std::string, 4> ListingHeading(std::string_view dosDirectory);  // the heading lines
std::string ListingEntryLine(const ListingEntry& entry);
std::string ListingClosingLine(std::size_t count, std::uint64_t freeBytes);

// The DOS form of a host directory: "C:" and its absolute path in capitals with "\".
std::string DosDirectoryName(SystemCalls& calls, const std::string& hostDirectory);

// DIR [path][pattern]: lists the matching entries that DOS sees, and says which host names
// it does not list.
CommandStatus RunDir(NameResolver& names, const std::vector<std::string>& arguments,
                     CommandOutput& output);

}  // namespace talmero
