#include "files/file_system_flush.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "errors/dos_error.h"
#include "system/run_ending.h"

namespace talmero {
namespace {

// The host's directory of a host path: "." for a bare name.
std::string_view DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileSystemFlush::~FileSystemFlush() {
  for (const auto& [directory, descriptor] : directories_) calls_.Close(descriptor);
}

void FileSystemFlush::Note(const std::string& hostPath, int descriptor) {
  const std::string_view directoryPart = DirectoryOf(hostPath);
  if (std::any_of(directories_.begin(), directories_.end(),
                  [&](const auto& noted) { return noted.first == directoryPart; })) {
    return;
  }
  std::string directory(directoryPart);
  int kept = RetryInterrupted([&] {
    return calls_.Open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  });
  if (kept < 0) kept = RetryInterrupted([&] { return calls_.Duplicate(descriptor); });
  if (kept < 0) throw RunErrorFromErrno(errno, Place::kOpenTextFile);
  directories_.emplace_back(std::move(directory), kept);
}

void FileSystemFlush::Flush() {
  std::optional<RunError> failure;
  std::vector<dev_t> flushed;
  for (const auto& [directory, kept] : directories_) {
    const int descriptor = kept;  // a binding cannot be captured by every compiler
    struct stat status;
    const bool known = calls_.Fstat(descriptor, &status) == 0;
    if (known && std::find(flushed.begin(), flushed.end(), status.st_dev) != flushed.end()) {
      continue;
    }
    if (RetryInterrupted([&] { return calls_.SyncFileSystem(descriptor); }) != 0 && !failure) {
      failure = RunErrorFromErrno(errno, Place::kCloseFile)
                    .About("sync the file system of",
                           directory == "." ? "the current directory" : directory);
    }
    if (known) flushed.push_back(status.st_dev);
  }
  for (const auto& [directory, descriptor] : directories_) calls_.Close(descriptor);
  directories_.clear();
  if (failure) throw *failure;
}

}  // namespace talmero
