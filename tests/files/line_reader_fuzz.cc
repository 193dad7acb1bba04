// Any bytes at all read back under the line rules: no crash, no read past the data, no line
// over 255 characters, and the reader always comes to an end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "errors/run_error.h"
#include "files/line_reader.h"

namespace {

class BytesSource : public talmero::ByteSource {
 public:
  BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(char* buffer, size_t size) override {
    // Small, uneven reads put block ends everywhere.
    const size_t piece = std::min({size, size_ - at_, static_cast<size_t>(1 + at_ % 7)});
    std::memcpy(buffer, data_ + at_, piece);
    at_ += piece;
    return piece;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talmero::LineReader reader(std::make_unique<BytesSource>(data, size));
  size_t lines = 0;
  while (!reader.AtEnd()) {
    if (reader.ReadLine().size() > talmero::LineReader::kMaxLine) std::abort();
    if (++lines > size) std::abort();  // every line takes at least one byte
  }
  try {
    reader.ReadLine();
    std::abort();
  } catch (const talmero::RunError& error) {
    if (error.number() != talmero::ErrorNumber::kInputPastEnd) std::abort();
  }
  return 0;
}
