#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>

#include "files/line_reader.h"
#include "system/console.h"
#include "system/system_calls.h"
#include "system/wait.h"

namespace talmero {

// The blocks of an open file, read for a LineReader. Before each read, and before a read made
// again after an interruption, a disk file gets a CheckPoint, a device waits until it is
// readable (`readiness`, wait.h). With a length, the source ends there without asking the
// host once more. A failed read raises a RunError at Place::kReadLine; an ending signal
// raises RunEnding. The caller owns the descriptor and keeps the calls and the console alive
// while the source lives.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(SystemCalls& calls, int descriptor, Console& console,
                   std::optional<off_t> length, Readiness readiness = Readiness::kNoWait)
      : calls_(calls),
        descriptor_(descriptor),
        console_(console),
        left_(length),
        readiness_(readiness) {}
  size_t Read(char* buffer, size_t size) override;
  bool AtKnownEnd() const override { return left_ && *left_ <= 0; }

 private:
  SystemCalls& calls_;
  int descriptor_;
  Console& console_;
  std::optional<off_t> left_;
  Readiness readiness_;
};

}  // namespace talmero
