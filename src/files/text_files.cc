#include "files/text_files.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk/case_twins.h"
#include "disk/read_only.h"
#include "errors/dos_error.h"
#include "names/dos_name.h"
#include "names/files_to_delete.h"
#include "system/host_calls.h"
#include "system/signals.h"

namespace talmero {
namespace {

std::string ShortWriteWords(size_t written, size_t wanted) {
  return "Only " + std::to_string(written) + " of " + std::to_string(wanted) +
         " bytes written (disk full or file size limit)";
}

// Hands `filter` the lines ahead in the read-ahead block that need no reading, then the next
// line; the lines it makes join `pending`, each with CR LF. `batch` holds the block's lines
// meanwhile.
void FilterNextLines(LineReader& reader, TextFiles::LineFilter filter, std::string& batch,
                     std::string& pending) {
  const auto filterLine = [&](std::string_view line) {
    const size_t whole = pending.size();
    try {
      if (filter(line, pending)) pending += "\r\n";
    } catch (...) {
      // What is pending is written before the failure is raised: whole lines only.
      pending.resize(whole);
      throw;
    }
  };
  // Room for a block's lines from the first: grown by doubling, they would be copied again
  // and again.
  batch.reserve(LineReader::kBlockSize);
  pending.reserve(LineReader::kBlockSize);
  batch.clear();
  reader.AppendPlainLines(batch);
  // Each of these lines ends in CR LF and holds no other CR.
  for (size_t at = 0; at < batch.size();) {
    const size_t end = batch.find('\r', at);
    filterLine(std::string_view(batch).substr(at, end - at));
    at = end + 2;
  }
  if (reader.AtEnd()) return;
  batch.clear();
  reader.AppendLine(batch);
  filterLine(batch);
}

}  // namespace

TextFiles::~TextFiles() {
  for (const OpenFile& file : files_) {
    if (file.descriptor >= 0) calls_.Close(file.descriptor);
  }
}

bool TextFiles::IsOpen(int number) const {
  return std::any_of(files_.begin(), files_.end(),
                     [number](const OpenFile& file) { return file.number == number; });
}

TextFiles::OpenFile* TextFiles::Find(int number) {
  for (OpenFile& file : files_) {
    if (file.number == number) return &file;
  }
  return nullptr;
}

void TextFiles::FlushToDisk() {
  // The flush may take seconds: the screen is shown as it stands before it starts.
  CheckPoint(console_);
  flush_.Flush();
}

TextFiles::OpenFile& TextFiles::FindForReading(int number, Place place, bool named) {
  OpenFile* file = Find(number);
  if (file == nullptr || file->mode != FileMode::kInput) {
    if (named && file != nullptr) {
      throw RunError(ErrorNumber::kBadFileMode, ErrorContext(place, "read", ReportName(*file)));
    }
    throw RunError(ErrorNumber::kBadFileMode, place);
  }
  return *file;
}

std::string TextFiles::ReadLine(int number) {
  std::string line;
  ReadLine(number, line);
  return line;
}

void TextFiles::ReadLine(int number, std::string& line) {
  OpenFile& file = FindForReading(number, Place::kReadLine);
  line.clear();
  file.reader->AppendLine(line);
}

bool TextFiles::AtEndOfFile(int number) {
  OpenFile& file = FindForReading(number, Place::kAtEndOfFile);
  return file.reader->AtEnd();
}

std::string_view TextFiles::ReportName(const OpenFile& file) {
  switch (file.device) {
    case Device::kScreen:
      return "the screen";
    case Device::kKeyboard:
      return "standard input";
    default:
      return file.path;
  }
}

TextFiles::OpenFile& TextFiles::FindForWriting(int number, bool named) {
  constexpr Place kPlace = Place::kWriteLine;
  OpenFile* file = Find(number);
  if (file == nullptr || file->mode == FileMode::kInput) {
    if (named && file != nullptr) {
      throw RunError(ErrorNumber::kBadFileMode,
                     ErrorContext(kPlace, "write to", ReportName(*file)));
    }
    throw RunError(ErrorNumber::kBadFileMode, kPlace);
  }
  return *file;
}

void TextFiles::WriteLine(int number, std::string_view text) {
  OpenFile& file = FindForWriting(number);
  std::string& line = writeBuffer_;
  line.assign(text).append("\r\n");
  if (file.device == Device::kScreen) {
    console_.WriteTeletype(line);
    return;
  }
  WriteBytes(file, line);
}

void TextFiles::WriteBytes(OpenFile& file, std::string_view bytes, std::string_view more) {
  const size_t wanted = bytes.size() + more.size();
  if (wanted == 0) return;
  if (file.device != Device::kDisk) {
    WriteToDevice(file, bytes);
    WriteToDevice(file, more);
    return;
  }
  const WriteOutcome outcome = WriteAll(calls_, file.descriptor, bytes, more, ShortWrite::kStop);
  if (outcome.complete) {
    file.length += static_cast<off_t>(wanted);
    return;
  }
  if (outcome.written > 0) {
    if (const int error = CutBack(file, outcome.written)) {
      throw HostError(error, Place::kWriteLine, "cut back", file.path);
    }
  }
  // A signal may have cut the write short: the run ends by it, with whole lines.
  signals::ThrowIfEnding();
  // Bytes that went out before the failure make it a short write: the disk is full.
  if (outcome.written > 0 || outcome.error == 0) {
    throw RunError(ErrorNumber::kDiskFull,
                   ErrorContext(Place::kWriteLine, "write to", ReportName(file)),
                   ShortWriteWords(outcome.written, wanted));
  }
  throw HostError(outcome.error, Place::kWriteLine, "write to", file.path);
}

void TextFiles::WriteToDevice(const OpenFile& file, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        calls_.Write(file.descriptor, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
    } else if (count < 0 && TryAgainAfterWait(errno)) {
      WaitUntilReady(calls_, console_, file.descriptor, POLLOUT, file.readiness);
    } else if (count == 0) {
      throw RunError(ErrorNumber::kDiskFull,
                     ErrorContext(Place::kWriteLine, "write to", ReportName(file)),
                     ShortWriteWords(written, bytes.size()));
    } else {
      throw HostError(errno, Place::kWriteLine, "write to", file.path);
    }
  }
}

int TextFiles::CutBack(OpenFile& file, size_t written) {
  // Only whole lines: the file goes back to its length before this write. For a file opened
  // to append, the write began `written` bytes before where it left the offset.
  const off_t end = calls_.Seek(file.descriptor, 0, SEEK_CUR);
  if (end < 0) return errno;
  const off_t before = end - static_cast<off_t>(written);
  if (const int error = TruncateFile(calls_, file.descriptor, before)) return error;
  if (calls_.Seek(file.descriptor, before, SEEK_SET) < 0) return errno;
  return 0;
}

void TextFiles::CopyRemainingLines(int from, int to,
                                   std::initializer_list<std::string_view> leading) {
  TransferRemainingLines(from, to, leading, nullptr);
}

void TextFiles::FilterRemainingLines(int from, int to, LineFilter filter) {
  TransferRemainingLines(from, to, {}, filter);
}

void TextFiles::TransferRemainingLines(int from, int to,
                                       std::initializer_list<std::string_view> leading,
                                       LineFilter filter) {
  // Unlike ReadLine and WriteLine, a transfer names a file open in the wrong mode.
  LineReader& reader = *FindForReading(from, Place::kReadLine, true).reader;
  OpenFile& out = FindForWriting(to, true);
  if (out.device == Device::kScreen) {
    for (std::string_view line : leading) WriteLine(to, line);
    std::string filtered;
    while (!reader.AtEnd()) {
      const std::string line = reader.ReadLine();
      filtered.clear();
      if (!filter) {
        WriteLine(to, line);
      } else if (filter(line, filtered)) {
        WriteLine(to, filtered);
      }
    }
    return;
  }
  // The buffers of the last copy, kept for the next.
  std::string& pending = sparePending_;
  std::string& copied = spareLine_;  // one buffer for every line copied
  std::string batch;                 // the filter's lines of one block
  pending.clear();
  for (std::string_view line : leading) pending.append(line).append("\r\n");
  // The lines taken from the read block since the last write, which go behind `pending`.
  std::string_view taken;
  bool writeFailed = false;
  auto flush = [&] {
    writeFailed = true;
    WriteBytes(out, pending, taken);
    writeFailed = false;
    pending.clear();
    taken = {};
  };
  reader.SetBeforeRead(flush);
  try {
    while (!reader.AtEnd()) {
      if (!filter) {
        // The lines of the block that need no change go as they stand: to a disk file from
        // the block itself, gathered into the write of what is pending; to a device, whose
        // write takes one run of bytes, they join what is pending.
        if (out.device == Device::kDisk) {
          taken = reader.TakePlainLines();
        } else {
          reader.AppendPlainLines(pending);
        }
        if (reader.AtEnd()) break;
        // Read whole before it joins what is to be written: a read in the middle of the line
        // writes what is pending first, which must hold whole lines only.
        copied.clear();
        reader.AppendLine(copied);
        // The lines taken that no read has written yet join what is pending before it.
        AppendBlockBytes(pending, taken);
        taken = {};
        pending.append(copied).append("\r\n");
      } else {
        FilterNextLines(reader, filter, batch, pending);
      }
    }
    reader.SetBeforeRead({});
  } catch (const RunEnding&) {
    // The run ends here: the file holds whole lines already, and a failure to write more
    // must not hide the ending.
    reader.SetBeforeRead({});
    throw;
  } catch (...) {
    reader.SetBeforeRead({});
    // A line that failed to be read or filtered: the lines before it are written, as
    // WriteLine would have written them.
    if (!writeFailed) flush();
    throw;
  }
  flush();
}

void TextFiles::CloseFile(int number) {
  const auto it = std::find_if(files_.begin(), files_.end(),
                               [number](const OpenFile& file) { return file.number == number; });
  if (it == files_.end()) return;
  // Its record serves the next open; its path is needed only should the close fail.
  OpenFile& closed = *it;
  closedFiles_.splice(closedFiles_.begin(), files_, it);
  if (closed.appended) appended_[*closed.appended].second = closed.length;
  if (closed.reader) {
    spareReader_ = std::move(closed.reader);
    spareSource_ = closed.source;
  }
  if (closed.descriptor < 0) return;
  // A duplicate of the descriptor may live on (the flush's), holding the lock: it is let go
  // before the close.
  const int unlockError =
      closed.locked && HostCalls(calls_).Lock(closed.descriptor, LOCK_UN) != 0 ? errno : 0;
  if (HostCalls(calls_).Close(closed.descriptor) != 0) {
    throw HostError(errno, Place::kCloseFile, "close", ReportName(closed));
  }
  if (unlockError != 0) {
    throw HostError(unlockError, Place::kCloseFile, "unlock", ReportName(closed));
  }
}

void TextFiles::CloseAllFiles() {
  std::optional<RunError> failure;
  while (!files_.empty()) {
    try {
      CloseFile(files_.front().number);
    } catch (const RunError& error) {
      if (!failure) failure = error;
    }
  }
  if (failure) throw *failure;
}

void TextFiles::DeleteOne(const std::string& path, Place place) {
  switch (RemoveUnlessReadOnly(calls_, path)) {
    case Removal::kRemoved:
      return;
    case Removal::kReadOnly:
      throw RunError(ErrorNumber::kPathFileAccessError, ErrorContext(place, "remove", path),
                     kReadOnlyWords);
    case Removal::kFailed:
      throw HostError(errno, place, "remove", path);
  }
}

std::string TextFiles::PathAsAsked(std::string_view name) {
  return HostPathAsAsked(UpperAscii(name.substr(0, kMaxName)));
}

void TextFiles::DeleteFiles(std::string_view name) {
  constexpr Place kPlace = Place::kDeleteFiles;
  // What fails without a host path of its own names the name as asked.
  const ErrorContext context(kPlace, "remove", name, PathAsAsked);
  // In capitals, as every other name is looked up, so that of two case twins it is the one
  // that the program and the interpreter use which goes.
  const std::string upperName = UpperAscii(name.substr(0, kMaxName));
  if (upperName.empty()) throw RunError(ErrorNumber::kIllegalFunctionCall, context);
  const FilesToDelete found =
      FindFilesToDelete(names_, upperName, context, PlainName::kAnyHostName);
  if (found.names.empty()) throw RunError(ErrorNumber::kFileNotFound, context);
  if (const std::optional<HostName>& host = found.named) {
    // Every name that DOS sees as this one goes, so that no stale twin is found next.
    const std::vector<std::string> twins =
        TwinsToReplace(names_, *host, context, NameResolver::Misses::kCheck);
    DeleteOne(host->path, kPlace);
    names_.NoteRemoved(host->directory);
    RemoveTwins(names_, *host, twins, kPlace);
    return;
  }
  names_.NoteRemoved(found.directory);
  for (const std::string& match : found.names) {
    DeleteOne(JoinHostPath(found.directory, match), kPlace);
  }
}

}  // namespace talmero
