#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/system_calls.h"

namespace talmero {

// The file systems that files were written to, each stood for by one descriptor, so that one
// syncfs each puts what was written on stable storage, names included. Owns those descriptors.
class FileSystemFlush {
 public:
  explicit FileSystemFlush(SystemCalls& calls) : calls_(calls) {}
  ~FileSystemFlush();
  FileSystemFlush(const FileSystemFlush&) = delete;
  FileSystemFlush& operator=(const FileSystemFlush&) = delete;

  // Notes a file just opened for writing under `descriptor`. One that was there lies on the
  // device that its open's look gave, `device` (a log behind a link may lie on another file
  // system than its name): a duplicate of `descriptor` stands for a device not noted yet. One
  // that this open created (no `device`) lies on its directory's file system: the directory
  // stands for it, looked at once, or, where it may be searched but not read, a duplicate of
  // `descriptor`. Raises what the host reports when neither can be had (too many open files).
  void Note(const std::string& hostPath, int descriptor, std::optional<dev_t> device);

  // One syncfs for each file system noted since the last flush. Raises the first failure,
  // after each file system was tried.
  void Flush();

 private:
  // A descriptor that stands for a file system, with the device it lies on where that could be
  // told, and the host path that a failure report names.
  struct Kept {
    std::optional<dev_t> device;
    int descriptor;
    std::string name;
  };
  bool IsKept(std::optional<dev_t> device) const;

  SystemCalls& calls_;
  // The host directories that files were created in: a run writes in a few.
  std::vector<std::string> directories_;
  // One for each device written to.
  std::vector<Kept> kept_;
};

}  // namespace talmero
