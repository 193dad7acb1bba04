#include "files/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "errors/dos_error.h"
#include "names/dos_files.h"
#include "names/dos_name.h"
#include "system/run_ending.h"

namespace talmero {
namespace {

constexpr char kControlZ = 0x1A;

// Reads a file's blocks; the console catches up before each one, as a read may block.
// With a length, the source ends there without asking the host once more.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(SystemCalls& calls, int descriptor, Console& console,
                   std::optional<off_t> length)
      : calls_(calls), descriptor_(descriptor), console_(console), left_(length) {}
  size_t Read(char* buffer, size_t size) override {
    if (left_) {
      if (*left_ <= 0) return 0;
      size = std::min(size, static_cast<size_t>(*left_));
    }
    console_.BeforeBlocking();
    const ssize_t got = RetryInterrupted([&] { return calls_.Read(descriptor_, buffer, size); },
                                         [this] { console_.BeforeBlocking(); });
    if (got < 0) throw RunErrorFromErrno(errno, Place::kReadLine);
    if (left_) *left_ = got == 0 ? 0 : *left_ - got;
    return static_cast<size_t>(got);
  }
  bool AtKnownEnd() const override { return left_ && *left_ <= 0; }

 private:
  SystemCalls& calls_;
  int descriptor_;
  Console& console_;
  std::optional<off_t> left_;
};

struct DeviceName {
  std::string_view prefix;
  const char* hostPath;  // nullptr: not a host device of its own
  bool canRead;
  bool canWrite;
};

constexpr std::array kDevices = {
    DeviceName{"KYBD:", nullptr, true, false},     DeviceName{"SCRN:", nullptr, false, true},
    DeviceName{"NULL:", "/dev/null", true, true},  DeviceName{"LPT1:", "/dev/lp0", false, true},
    DeviceName{"LPT2:", "/dev/lp1", false, true},  DeviceName{"LPT3:", "/dev/lp2", false, true},
    DeviceName{"COM1:", "/dev/ttyS0", true, true}, DeviceName{"COM2:", "/dev/ttyS1", true, true},
};

const DeviceName* FindDevice(std::string_view upperName) {
  for (const DeviceName& device : kDevices) {
    if (upperName.substr(0, 5) == device.prefix) return &device;
  }
  return nullptr;
}

// What the run found, in the failure report's words, where the host gave no error number.
constexpr std::string_view kReadOnly = "Read-only file (no write permission for its owner)";
constexpr std::string_view kNotARegularFile = "Not a regular file";
constexpr std::string_view kIsADirectory = "Is a directory";

std::string ShortWriteWords(size_t written, size_t wanted) {
  return "Only " + std::to_string(written) + " of " + std::to_string(wanted) +
         " bytes written (disk full or file size limit)";
}

// What an open does, as a failure report names it.
const char* OpenOperation(FileMode mode) {
  switch (mode) {
    case FileMode::kInput:
      break;
    case FileMode::kOutput:
      return "create";
    case FileMode::kAppend:
      return "append to";
  }
  return "open";
}

}  // namespace

TextFiles::~TextFiles() {
  for (OpenFile& file : files_) {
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

void TextFiles::OpenTextFile(int number, std::string_view name, FileMode mode) {
  try {
    OpenNumber(number, name, mode);
    const OpenFile& opened = files_.back();
    if (opened.device == Device::kDisk && mode != FileMode::kInput) {
      flush_.Note(opened.path, opened.descriptor);
    }
  } catch (RunError& error) {
    error.About(OpenOperation(mode), HostPathAsAsked(UpperAscii(name.substr(0, kMaxName))));
    throw;
  }
}

void TextFiles::FlushToDisk() { flush_.Flush(); }

void TextFiles::OpenNumber(int number, std::string_view name, FileMode mode) {
  console_.BeforeBlocking();
  const std::string upperName = UpperAscii(name.substr(0, kMaxName));
  if (upperName.empty()) throw RunError(ErrorNumber::kBadFileName, Place::kOpenTextFile);
  if (IsOpen(number)) throw RunError(ErrorNumber::kFileAlreadyOpen, Place::kOpenTextFile);

  OpenFile file{number, mode, Device::kDisk, -1, nullptr, {}, 0};
  if (const DeviceName* device = FindDevice(upperName)) {
    const bool reading = mode == FileMode::kInput;
    if (reading ? !device->canRead : !device->canWrite) {
      throw RunError(ErrorNumber::kBadFileMode, Place::kOpenTextFile);
    }
    if (device->prefix == "SCRN:") {
      file.device = Device::kScreen;
    } else if (device->prefix == "KYBD:") {
      file.device = Device::kKeyboard;
      file.descriptor = RetryInterrupted([this] { return calls_.Duplicate(STDIN_FILENO); },
                                         [this] { console_.BeforeBlocking(); });
      if (file.descriptor < 0) {
        throw RunErrorFromErrno(errno, Place::kOpenTextFile).About("open", "standard input");
      }
    } else {
      file.device = device->prefix == "NULL:" ? Device::kNull : Device::kPort;
      file.descriptor = OpenDevice(file.device, device->hostPath, mode);
      file.path = device->hostPath;
    }
  } else {
    OpenDisk(upperName, file);
  }
  if (mode == FileMode::kInput && file.descriptor >= 0) {
    // A disk file is read to the length it had when it was opened: no read needed to learn
    // that the end has come.
    const std::optional<off_t> length =
        file.device == Device::kDisk && file.length > 0 ? std::optional(file.length) : std::nullopt;
    file.reader = std::make_unique<LineReader>(
        std::make_unique<DescriptorSource>(calls_, file.descriptor, console_, length));
  }
  files_.push_back(std::move(file));
}

int TextFiles::OpenDevice(Device device, std::string_view hostPath, FileMode mode) {
  const int flags = (mode == FileMode::kInput ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
  const int descriptor =
      RetryInterrupted([&] { return calls_.Open(std::string(hostPath), flags, 0); },
                       [this] { console_.BeforeBlocking(); });
  if (descriptor >= 0) return descriptor;
  const std::string_view operation = OpenOperation(mode);
  if (device == Device::kPort && errno == ENOENT) {
    throw RunError(ErrorNumber::kDeviceIoError, Place::kOpenTextFile, ENOENT)
        .About(operation, hostPath);
  }
  throw RunErrorFromErrno(errno, Place::kOpenTextFile).About(operation, hostPath);
}

HostName TextFiles::ResolveToOpen(const std::string& name, FileMode mode,
                                  NameResolver::Misses misses) {
  constexpr Place kPlace = Place::kOpenTextFile;
  const HostName host = names_.Resolve(name, kPlace, misses);
  const std::string_view operation = OpenOperation(mode);
  if (mode == FileMode::kInput && !host.exists) {
    throw RunError(ErrorNumber::kFileNotFound, kPlace, ENOENT).About(operation, host.path);
  }
  // Only files and directories exist for DOS; a FIFO or a device would block or never end.
  if (host.isDirectory) {
    throw RunError(ErrorNumber::kPathFileAccessError, kPlace)
        .About(operation, host.path)
        .Because(kIsADirectory);
  }
  if (host.exists && !host.isRegular) {
    throw RunError(ErrorNumber::kPathFileAccessError, kPlace)
        .About(operation, host.path)
        .Because(kNotARegularFile);
  }
  return host;
}

void TextFiles::OpenDisk(const std::string& name, OpenFile& file) {
  constexpr Place kPlace = Place::kOpenTextFile;
  const FileMode mode = file.mode;
  // Output never opens with O_TRUNC: the file is cut only once it is known to be one that may
  // be cut. Append's writes land at the end of the file as it is then, whoever else appends.
  const int flags = mode == FileMode::kInput    ? O_RDONLY
                    : mode == FileMode::kOutput ? O_WRONLY | O_CREAT
                                                : O_WRONLY | O_CREAT | O_APPEND;
  // A name to be written that the directory's scan does not hold is created exclusively,
  // without asking the directory whether another program changed it: should one have made
  // the name meanwhile, the create fails, and the name is looked up anew.
  const NameResolver::Misses misses =
      mode == FileMode::kInput ? NameResolver::Misses::kCheck : NameResolver::Misses::kTrustScan;
  struct stat status;
  if (mode == FileMode::kInput && OpenExactName(name, file, status)) return;
  HostName host = ResolveToOpen(name, mode, misses);
  // Output replaces every name that DOS sees as this one; they are checked before anything goes.
  std::vector<std::string> twins;
  if (mode == FileMode::kOutput) twins = TwinsToReplace(names_, host, kPlace, misses);
  const auto open = [&] {
    const int exclusive = host.exists || mode == FileMode::kInput ? 0 : O_EXCL;
    return OpenRegularFile(calls_, host.path, flags | exclusive, 0666, status, kPlace,
                           [this] { console_.BeforeBlocking(); });
  };
  file.descriptor = open();
  if (file.descriptor < 0 && errno == EEXIST) {
    host = ResolveToOpen(name, mode, NameResolver::Misses::kCheck);
    if (mode == FileMode::kOutput) {
      twins = TwinsToReplace(names_, host, kPlace, NameResolver::Misses::kCheck);
    }
    file.descriptor = open();
  }
  if (file.descriptor < 0) {
    if (errno == ENOENT && mode == FileMode::kInput)
      throw RunError(ErrorNumber::kFileNotFound, kPlace, ENOENT).About("open", host.path);
    throw RunErrorFromErrno(errno, kPlace).About(OpenOperation(mode), host.path);
  }
  file.path = host.path;
  if (!host.exists) names_.NoteCreated(host.directory, host.leaf);
  try {
    TakeOpenedFile(file, status);
    if (mode == FileMode::kOutput) RemoveTwins(names_, host, twins, kPlace);
  } catch (RunError& error) {
    calls_.Close(file.descriptor);
    file.descriptor = -1;
    error.About(OpenOperation(mode), file.path);
    throw;
  } catch (...) {
    calls_.Close(file.descriptor);
    file.descriptor = -1;
    throw;
  }
}

bool TextFiles::OpenExactName(const std::string& name, OpenFile& file, struct stat& status) {
  // The exact name first, as a look-up would try it: a directory whose names are as given is
  // never scanned. What this open cannot tell (a miss, a name that is no file) the look-up does.
  const std::optional<HostName> exact = names_.ExactName(name, Place::kOpenTextFile);
  if (!exact) return false;
  try {
    file.descriptor = OpenRegularFile(calls_, exact->path, O_RDONLY, 0, status,
                                      Place::kOpenTextFile, [this] { console_.BeforeBlocking(); });
  } catch (const RunEnding&) {
    throw;
  } catch (const RunError&) {
    return false;
  }
  if (file.descriptor < 0) {
    if (errno != ENOENT && errno != ENAMETOOLONG) {
      throw RunErrorFromErrno(errno, Place::kOpenTextFile).About("open", exact->path);
    }
    names_.NoteExactMiss(exact->directory);
    return false;
  }
  file.path = exact->path;
  TakeOpenedFile(file, status);
  return true;
}

void TextFiles::TakeOpenedFile(OpenFile& file, const struct stat& status) {
  constexpr Place kPlace = Place::kOpenTextFile;
  file.fileId = {status.st_dev, status.st_ino};
  file.length = status.st_size;
  if (file.mode == FileMode::kInput) return;
  // The owner's write bit is the DOS read-only attribute, for root as well.
  if (IsReadOnlyMode(status.st_mode)) {
    throw RunError(ErrorNumber::kPathFileAccessError, kPlace).Because(kReadOnly);
  }
  if (file.mode == FileMode::kAppend) {
    if (file.length > 0) {
      auto appended = appended_.find(file.path);
      if (appended == appended_.end() || appended->second != file.length) {
        DropTrailingControlZ(file);
      }
    }
    return;
  }
  // A .TXT file linked to its .SDA: cutting it would cut the input.
  for (const OpenFile& other : files_) {
    if (other.mode == FileMode::kInput && other.device == Device::kDisk &&
        other.fileId == file.fileId) {
      throw RunError(ErrorNumber::kPathFileAccessError, kPlace).Because("Is the file being read");
    }
  }
  if (file.length > 0) {
    if (calls_.Truncate(file.descriptor, 0) != 0) {
      throw RunErrorFromErrno(errno, kPlace).About("truncate", file.path);
    }
    file.length = 0;
  }
}

void TextFiles::DropTrailingControlZ(OpenFile& file) {
  // Readers stop at a Ctrl-Z, so new lines take the place of those that end the file. Only a
  // file that may be read can be looked at; one that may only be written is left as it is.
  const int reader = calls_.Open(file.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (reader < 0) return;
  off_t end = file.length;
  std::array<char, 512> tail;
  while (end > 0) {
    const off_t start = std::max<off_t>(0, end - static_cast<off_t>(tail.size()));
    const size_t wanted = static_cast<size_t>(end - start);
    if (calls_.Seek(reader, start, SEEK_SET) != start ||
        calls_.Read(reader, tail.data(), wanted) != static_cast<ssize_t>(wanted)) {
      break;
    }
    size_t kept = wanted;
    while (kept > 0 && tail[kept - 1] == kControlZ) --kept;
    end = start + static_cast<off_t>(kept);
    if (kept > 0) break;
  }
  calls_.Close(reader);
  if (end < file.length) {
    if (calls_.Truncate(file.descriptor, end) != 0) {
      throw RunErrorFromErrno(errno, Place::kOpenTextFile).About("truncate", file.path);
    }
    file.length = end;
  }
}

TextFiles::OpenFile& TextFiles::FindForReading(int number, Place place) {
  OpenFile* file = Find(number);
  if (file == nullptr || file->mode != FileMode::kInput) {
    throw RunError(ErrorNumber::kBadFileMode, place);
  }
  return *file;
}

std::string TextFiles::ReadLine(int number) {
  OpenFile& file = FindForReading(number, Place::kReadLine);
  try {
    return file.reader->ReadLine();
  } catch (RunError& error) {
    error.About("read", ReportName(file));
    throw;
  }
}

bool TextFiles::AtEndOfFile(int number) {
  OpenFile& file = FindForReading(number, Place::kAtEndOfFile);
  try {
    return file.reader->AtEnd();
  } catch (RunError& error) {
    error.About("read", ReportName(file));
    throw;
  }
}

std::string TextFiles::ReportName(const OpenFile& file) {
  switch (file.device) {
    case Device::kScreen:
      return "the screen";
    case Device::kKeyboard:
      return "standard input";
    default:
      return file.path;
  }
}

TextFiles::OpenFile& TextFiles::FindForWriting(int number) {
  OpenFile* file = Find(number);
  if (file == nullptr || file->mode == FileMode::kInput) {
    throw RunError(ErrorNumber::kBadFileMode, Place::kWriteLine);
  }
  return *file;
}

void TextFiles::WriteLine(int number, std::string_view text) {
  OpenFile& file = FindForWriting(number);
  std::string line;
  line.reserve(text.size() + 2);
  line += text;
  line += "\r\n";
  if (file.device == Device::kScreen) {
    console_.WriteTeletype(line);
    return;
  }
  try {
    WriteBytes(file, line);
  } catch (RunError& error) {
    error.About("write to", ReportName(file));
    throw;
  }
}

void TextFiles::WriteBytes(OpenFile& file, std::string_view bytes) {
  if (bytes.empty()) return;
  const WriteOutcome outcome = WriteAll(calls_, file.descriptor, bytes, ShortWrite::kStop);
  if (outcome.complete) {
    file.length += static_cast<off_t>(bytes.size());
    return;
  }
  if (outcome.written > 0) {
    if (const int error = CutBack(file, outcome.written)) {
      throw RunErrorFromErrno(error, Place::kWriteLine).About("cut back", file.path);
    }
  }
  // A signal may have cut the write short: the run ends by it, with whole lines.
  ending::ThrowIfNoted();
  // Bytes that went out before the failure make it a short write: the disk is full.
  if (outcome.written > 0 || outcome.error == 0) {
    throw RunError(ErrorNumber::kDiskFull, Place::kWriteLine)
        .Because(ShortWriteWords(outcome.written, bytes.size()));
  }
  throw RunErrorFromErrno(outcome.error, Place::kWriteLine);
}

int TextFiles::CutBack(OpenFile& file, size_t written) {
  // Only whole lines: the file goes back to its length before this write. For a file opened
  // to append, the write began `written` bytes before where it left the offset.
  const off_t end = calls_.Seek(file.descriptor, 0, SEEK_CUR);
  if (end < 0) return errno;
  const off_t before = end - static_cast<off_t>(written);
  if (calls_.Truncate(file.descriptor, before) != 0) return errno;
  if (calls_.Seek(file.descriptor, before, SEEK_SET) < 0) return errno;
  return 0;
}

void TextFiles::CopyRemainingLines(int from, int to,
                                   std::initializer_list<std::string_view> leading) {
  try {
    TransferRemainingLines(from, to, leading, nullptr);
  } catch (RunError& error) {
    AboutTransfer(error, from, to);
    throw;
  }
}

void TextFiles::FilterRemainingLines(int from, int to, const LineFilter& filter) {
  try {
    TransferRemainingLines(from, to, {}, filter);
  } catch (RunError& error) {
    AboutTransfer(error, from, to);
    throw;
  }
}

void TextFiles::AboutTransfer(RunError& error, int from, int to) {
  // A read fails at its place, a write at its own; what the filter raised concerns neither.
  const bool reading = error.place() == Place::kReadLine;
  if (!reading && error.place() != Place::kWriteLine) return;
  if (const OpenFile* file = Find(reading ? from : to)) {
    error.About(reading ? "read" : "write to", ReportName(*file));
  }
}

void TextFiles::TransferRemainingLines(int from, int to,
                                       std::initializer_list<std::string_view> leading,
                                       const LineFilter& filter) {
  LineReader& reader = *FindForReading(from, Place::kReadLine).reader;
  OpenFile& out = FindForWriting(to);
  if (out.device == Device::kScreen) {
    for (std::string_view line : leading) WriteLine(to, line);
    while (!reader.AtEnd()) {
      std::optional<std::string> line = reader.ReadLine();
      if (filter) line = filter(std::move(*line));
      if (line) WriteLine(to, *line);
    }
    return;
  }
  std::string pending;
  for (std::string_view line : leading) {
    pending += line;
    pending += "\r\n";
  }
  bool writeFailed = false;
  auto flush = [&] {
    writeFailed = true;
    WriteBytes(out, pending);
    writeFailed = false;
    pending.clear();
  };
  reader.SetBeforeRead(flush);
  try {
    std::string copied;  // one buffer for every line copied
    while (!reader.AtEnd()) {
      if (!filter) {
        // The lines of the block that need no change go as they stand.
        reader.AppendPlainLines(pending);
        if (reader.AtEnd()) break;
        // Read whole before it joins what is to be written: a read in the middle of the line
        // writes what is pending first, which must hold whole lines only.
        copied.clear();
        reader.AppendLine(copied);
        pending += copied;
        pending += "\r\n";
      } else if (auto line = filter(reader.ReadLine())) {
        pending += *line;
        pending += "\r\n";
      }
    }
    reader.SetBeforeRead(nullptr);
  } catch (const RunEnding&) {
    // The run ends here: the file holds whole lines already, and a failure to write more
    // must not hide the ending.
    reader.SetBeforeRead(nullptr);
    throw;
  } catch (...) {
    reader.SetBeforeRead(nullptr);
    // A line that failed to be read or filtered: the lines before it are written, as
    // WriteLine would have written them.
    if (!writeFailed) flush();
    throw;
  }
  flush();
}

void TextFiles::CloseFile(int number) {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [number](const OpenFile& file) { return file.number == number; });
  if (it == files_.end()) return;
  const int descriptor = it->descriptor;
  if (it->mode == FileMode::kAppend && it->device == Device::kDisk)
    appended_[it->path] = it->length;
  const std::string name = ReportName(*it);
  files_.erase(it);
  if (descriptor >= 0 && calls_.Close(descriptor) != 0 && errno != EINTR) {
    throw RunErrorFromErrno(errno, Place::kCloseFile).About("close", name);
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
  if (IsReadOnlyFile(calls_, path)) {
    throw RunError(ErrorNumber::kPathFileAccessError, place)
        .About("remove", path)
        .Because(kReadOnly);
  }
  if (calls_.Unlink(path) != 0) throw RunErrorFromErrno(errno, place).About("remove", path);
}

void TextFiles::DeleteFiles(std::string_view name) {
  try {
    DeleteMatches(name);
  } catch (RunError& error) {
    error.About("remove", HostPathAsAsked(UpperAscii(name.substr(0, kMaxName))));
    throw;
  }
}

void TextFiles::DeleteMatches(std::string_view name) {
  constexpr Place kPlace = Place::kDeleteFiles;
  // In capitals, as every other name is looked up, so that of two case twins it is the one
  // that the program and the interpreter use which goes.
  const std::string upperName = UpperAscii(name.substr(0, kMaxName));
  if (upperName.empty()) throw RunError(ErrorNumber::kIllegalFunctionCall, kPlace);
  const FileSpec fileSpec = SplitFileSpec(upperName);
  if (!HasWildcards(fileSpec.pattern)) {
    const HostName host = names_.Resolve(upperName, kPlace);
    if (!host.isRegular) throw RunError(ErrorNumber::kFileNotFound, kPlace);
    // Every name that DOS sees as this one goes, so that no stale twin is found next.
    const std::vector<std::string> twins =
        TwinsToReplace(names_, host, kPlace, NameResolver::Misses::kCheck);
    DeleteOne(host.path, kPlace);
    names_.NoteRemoved(host.directory);
    RemoveTwins(names_, host, twins, kPlace);
    return;
  }
  const std::string directory = ResolveDirectory(names_, fileSpec.directoryPart, kPlace);
  const std::vector<std::string> matches =
      MatchingFiles(calls_, directory, fileSpec.pattern, kPlace);
  if (matches.empty()) throw RunError(ErrorNumber::kFileNotFound, kPlace);
  names_.NoteRemoved(directory);
  for (const std::string& match : matches) DeleteOne(JoinHostPath(directory, match), kPlace);
}

}  // namespace talmero
