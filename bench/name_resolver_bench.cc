// Times case-insensitive look-ups of host names in directories of 1,000 and 100,000 files.
// Each look-up is of a name that exists only in lower case, so it goes through the directory
// cache; the one scan per directory is part of the time.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "names/dos_name.h"
#include "names/name_resolver.h"

namespace {

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%07d.sda", i);
  return name;
}

double NanosecondsPerLookup(const std::string& directory, int files) {
  talmero::NameResolver names;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < files; ++i) {
    const auto host =
        names.Resolve(directory + "/" + talmero::UpperAscii(FileName(i)), talmero::Place::kUnknown);
    if (!host.exists) std::abort();
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / files;
}

}  // namespace

int main() {
  const char* base = std::getenv("TMPDIR");
  std::string root = std::string(base && *base ? base : "/tmp") + "/talmero-bench-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) return 1;
  double perLookup[2] = {0, 0};
  const int sizes[2] = {1000, 100000};
  for (int s = 0; s < 2; ++s) {
    const std::string directory = root + "/d" + std::to_string(sizes[s]);
    std::filesystem::create_directory(directory);
    for (int i = 0; i < sizes[s]; ++i) {
      ::close(::open((directory + "/" + FileName(i)).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    NanosecondsPerLookup(directory, sizes[s]);  // warms the kernel's own caches
    perLookup[s] = NanosecondsPerLookup(directory, sizes[s]);
    std::printf("%7d files: %8.0f ns per case-insensitive look-up\n", sizes[s], perLookup[s]);
  }
  std::printf("ratio 100,000 / 1,000: %.2f (goal: under 2)\n", perLookup[1] / perLookup[0]);
  std::filesystem::remove_all(root);
  return 0;
}
