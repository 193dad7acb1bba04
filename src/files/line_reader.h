#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "system/function_ref.h"

namespace talmero {

// Where a LineReader takes its bytes from. Read returns 0 at the physical end and raises a
// RunError on a failure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t Read(char* buffer, size_t size) = 0;
  // True when the source knows, without reading, that nothing is left.
  virtual bool AtKnownEnd() const { return false; }
  // The file as a failure report names it ("in/A.SDA", "standard input"): a read past its end
  // is about "read" it.
  virtual std::string_view name() const { return {}; }
};

// Reads text lines under the DOS line rules: a CR ends a line unless the line so far ends in
// an LF, the LFs right behind it are skipped, a Ctrl-Z or the physical end ends the data, and
// a line holds at most 255 characters. A longer physical line comes back in pieces with
// nothing doubled and nothing skipped; a line of exactly 255 characters takes its line end
// with it.
class LineReader {
 public:
  static constexpr size_t kMaxLine = 255;
  static constexpr size_t kBlockSize = 64 * 1024;

  explicit LineReader(std::unique_ptr<ByteSource> source);

  // Reads from the start of what the source gives next, as a new reader would: what was read
  // ahead is dropped and the hook set by SetBeforeRead is cleared, the block is kept. For a
  // source that was pointed at another file, so that a reader serves file after file without
  // allocating.
  void Restart();

  // True when no byte is left before the end of the data. Reads ahead, moves nothing.
  bool AtEnd() { return Peek() < 0; }

  // The next line. Raises InputPastEnd, without moving, when nothing is left (about "read" the
  // source's name), and what the source or the hook set by SetBeforeRead raises.
  std::string ReadLine();
  // The same, appended to `out`.
  void AppendLine(std::string& out);
  // Takes the lines ahead in the read-ahead block that come back as they stand (text of at
  // most 255 characters without CR, LF or Ctrl-Z, then CR LF, with no LF behind it), and
  // appends them to `out` with their CR LF, as ReadLine and CR LF would give them one by one.
  // Reads nothing: it stops before the line that ends the block, whose end or whose skipped
  // LFs the next block may hold, unless the data ends with it (at a Ctrl-Z, or where the
  // source knows its end).
  void AppendPlainLines(std::string& out);
  // The same lines, taken, as they lie in the read-ahead block: good until the next read.
  std::string_view TakePlainLines();

  // Called before every read from the source, while set; what it refers to must outlive that
  // (an empty one clears it).
  void SetBeforeRead(FunctionRef<void()> beforeRead) { beforeRead_ = beforeRead; }

 private:
  // The next byte without taking it; -1 at the end of the data.
  int Peek() {
    return next_ < dataEnd_ ? static_cast<unsigned char>(block_[next_]) : PeekNextBlock();
  }
  // Peek where the block's data is used up: at a Ctrl-Z, or at the block's end, where it reads
  // the next.
  int PeekNextBlock();
  // Reads the next block, after the hook set by SetBeforeRead; false at the physical end.
  bool ReadBlock();
  // True when no block's data follows this one's: it ends at a Ctrl-Z, or the source knows it
  // has nothing more.
  bool DataEndsInBlock() const;
  void SkipLineFeeds();

  std::unique_ptr<ByteSource> source_;
  FunctionRef<void()> beforeRead_;
  std::unique_ptr<char[]> block_;
  size_t next_ = 0;
  size_t filled_ = 0;
  size_t dataEnd_ = 0;  // the block's first Ctrl-Z, or filled_: no byte is taken past it
  bool physicalEnd_ = false;
  // The previous piece ended at 255 characters on an LF: a CR that starts this piece belongs
  // to the same physical line and is an ordinary character.
  bool continuesAfterLineFeed_ = false;
};

// Appends bytes of a read-ahead block to `out` in pieces of at most 2 KiB (see the .cc).
void AppendBlockBytes(std::string& out, std::string_view bytes);

}  // namespace talmero
