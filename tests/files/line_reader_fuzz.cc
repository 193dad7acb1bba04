// Any bytes at all read back under the line rules: no crash, no read past the data, no line
// over 255 characters, and the reader always comes to an end. The lines that AppendPlainLines
// takes as they stand are those that ReadLine gives one by one, wherever the blocks end and
// whether or not the source knows where the bytes end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "errors/run_error.h"
#include "files/line_reader.h"

namespace {

// With `knowsEnd`, it tells that nothing is left once every byte is out, as a disk file's
// source does.
class BytesSource : public talmero::ByteSource {
 public:
  BytesSource(const uint8_t* data, size_t size, size_t largest = 7, bool knowsEnd = false)
      : data_(data), size_(size), largest_(largest), knowsEnd_(knowsEnd) {}
  size_t Read(char* buffer, size_t size) override {
    // Small, uneven reads put block ends everywhere.
    const size_t piece = std::min({size, size_ - at_, static_cast<size_t>(1 + at_ % largest_)});
    std::memcpy(buffer, data_ + at_, piece);
    at_ += piece;
    return piece;
  }
  bool AtKnownEnd() const override { return knowsEnd_ && at_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t largest_;
  bool knowsEnd_;
  size_t at_ = 0;
};

// Every line with CR LF, line by line, or taking the plain lines of each block as they stand.
std::string ReadBack(const uint8_t* data, size_t size, size_t largest, bool knowsEnd, bool plain) {
  talmero::LineReader reader(std::make_unique<BytesSource>(data, size, largest, knowsEnd));
  std::string text;
  while (!reader.AtEnd()) {
    if (plain) {
      reader.AppendPlainLines(text);
      if (reader.AtEnd()) break;
    }
    text += reader.ReadLine();
    text += "\r\n";
  }
  return text;
}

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
  for (size_t largest : {size_t{7}, size_t{300}, size + 1}) {
    for (bool knowsEnd : {false, true}) {
      if (ReadBack(data, size, largest, knowsEnd, true) !=
          ReadBack(data, size, largest, knowsEnd, false)) {
        std::abort();
      }
    }
  }
  return 0;
}
