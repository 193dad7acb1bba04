#include "files/file_system_flush.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "errors/dos_error.h"
#include "system/host_calls.h"

namespace talmero {
namespace {

// The host's directory of a host path: "." for a bare name.
std::string_view DirectoryOf(std::string_view path) {
  // The host's search from the end (memrchr): 70 instructions fewer than a loop over the
  // bytes of the file's name.
  const void* const found = memrchr(path.data(), '/', path.size());
  if (found == nullptr) return ".";
  const size_t slash = static_cast<size_t>(static_cast<const char*>(found) - path.data());
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileSystemFlush::~FileSystemFlush() {
  // Closes without a sync: only Flush does that.
  for (const Kept& kept : kept_) calls_.Close(kept.descriptor);
}

bool FileSystemFlush::IsKept(std::optional<dev_t> device) const {
  if (!device) return false;
  // A loop of its own over the one or two kept: 30 instructions a converted file fewer than
  // any_of, which is made for long ranges.
  for (const Kept& kept : kept_) {
    if (kept.device == device) return true;
  }
  return false;
}

void FileSystemFlush::Note(const std::string& hostPath, int descriptor,
                           std::optional<dev_t> device) {
  const auto duplicate = [&] {
    const int kept = HostCalls(calls_).Duplicate(descriptor);
    if (kept < 0) throw HostError(errno, Place::kOpenTextFile, "open", hostPath);
    return kept;
  };
  if (device) {
    if (!IsKept(device)) kept_.push_back({device, duplicate(), hostPath});
    return;
  }
  const std::string_view directoryPart = DirectoryOf(hostPath);
  if (std::find(directories_.begin(), directories_.end(), directoryPart) != directories_.end()) {
    return;
  }
  std::string directory(directoryPart);
  int kept = HostCalls(calls_).Open(directory,
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (kept < 0) kept = duplicate();
  struct stat status;
  const std::optional<dev_t> directoryDevice =
      calls_.Fstat(kept, &status) == 0 ? std::optional(status.st_dev) : std::nullopt;
  if (IsKept(directoryDevice)) {
    calls_.Close(kept);
  } else {
    kept_.push_back(
        {directoryDevice, kept, directory == "." ? "the current directory" : directory});
  }
  directories_.push_back(std::move(directory));
}

void FileSystemFlush::Flush() {
  std::optional<RunError> failure;
  for (const Kept& kept : kept_) {
    if (HostCalls(calls_).SyncFileSystem(kept.descriptor) != 0 && !failure) {
      failure = HostError(errno, Place::kCloseFile, "sync the file system of", kept.name);
    }
  }
  for (const Kept& kept : kept_) calls_.Close(kept.descriptor);
  kept_.clear();
  directories_.clear();
  if (failure) throw *failure;
}

}  // namespace talmero
