// Any listing line is dropped, becomes a work-list line, or raises IllegalFunctionCall.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "worklist/work_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    std::string workLine;
    if (talmero::AppendWorkListLine(line, workLine)) {
      // A kept line adds at most 20 bytes to its name: a dot, three for the extension, a blank,
      // eight for the date, a blank and six for the time.
      if (workLine.find('.') == std::string::npos || workLine.size() > line.size() + 20) {
        std::abort();
      }
    } else if (!workLine.empty()) {
      // A dropped line must append nothing.
      std::abort();
    }
  } catch (const talmero::RunError& error) {
    if (error.number() != talmero::ErrorNumber::kIllegalFunctionCall) std::abort();
  }
  return 0;
}
