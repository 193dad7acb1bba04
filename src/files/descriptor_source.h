#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "files/line_reader.h"
#include "system/signals.h"
#include "system/system_calls.h"

namespace talmero {

// What a failure report says of a file that ended before the length its open saw.
inline constexpr std::string_view kBecameShorterWords = "the file became shorter while it was read";

// The blocks of an open file, read for a LineReader. Before each read, and before a read made
// again after an interruption, a disk file gets a CheckPoint, a device waits until it is
// readable (`readiness`, signals.h). With a length, the source ends there without asking the
// host once more (a file that grew since is read as far as it reached at the open), and a
// file that ends before it raises a data error because kBecameShorterWords. A failed read
// raises a RunError at Place::kReadLine; an ending signal raises RunEnding; a failed read
// names `path`, the file as the report names it, and so does the reader's InputPastEnd. The
// caller owns the descriptor and keeps the calls and the console alive while the source lives.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(SystemCalls& calls, int descriptor, std::string path, Console& console,
                   std::optional<off_t> length, Readiness readiness = Readiness::kNoWait)
      : calls_(calls),
        descriptor_(descriptor),
        path_(std::move(path)),
        console_(console),
        left_(length),
        readiness_(readiness) {}
  // Points the source at another open file, as a new source made with these would be; the
  // reader that reads it is restarted with it (LineReader::Restart).
  void Reopen(int descriptor, std::string_view path, std::optional<off_t> length,
              Readiness readiness) {
    descriptor_ = descriptor;
    path_.assign(path);
    left_ = length;
    readiness_ = readiness;
  }
  size_t Read(char* buffer, size_t size) override;
  bool AtKnownEnd() const override { return left_ && *left_ <= 0; }
  std::string_view name() const override { return path_; }

 private:
  SystemCalls& calls_;
  int descriptor_;
  std::string path_;  // what a failed read names
  Console& console_;
  std::optional<off_t> left_;
  Readiness readiness_;
};

}  // namespace talmero
