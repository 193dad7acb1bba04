#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/system_calls.h"

namespace talmero {

// The file systems that files were written to, each stood for by a descriptor of a directory
// written in, so that one syncfs each puts what was written on stable storage, names included.
// Owns those descriptors.
class FileSystemFlush {
 public:
  explicit FileSystemFlush(SystemCalls& calls) : calls_(calls) {}
  ~FileSystemFlush();
  FileSystemFlush(const FileSystemFlush&) = delete;
  FileSystemFlush& operator=(const FileSystemFlush&) = delete;

  // Notes the directory of a file just opened for writing under `descriptor`. A directory that
  // may be searched but not read is stood for by a duplicate of `descriptor`. Raises what
  // the host reports when neither can be had (too many open files).
  void Note(const std::string& hostPath, int descriptor);

  // One syncfs for each file system noted since the last flush. Raises the first failure,
  // after each file system was tried.
  void Flush();

 private:
  SystemCalls& calls_;
  // Each host directory written in, with its descriptor: a run writes in a few.
  std::vector<std::pair<std::string, int>> directories_;
};

}  // namespace talmero
