/*
 * Keeps the open text files under numbers chosen by the caller and reads, writes, copies, closes
 * and deletes them with DOS rules on host files. Opening sorts a name into a device or a disk
 * file, and an input gets a LineReader over its descriptor. Later calls look the number up again
 * and check its mode first. Host failures come out as RunError, and the name cache is told of
 * files created or removed here.
 */
#include "platform/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/dos_name.h"

namespace talmero {
namespace {

constexpr char kControlZ = 0x1A;

// Reads a file's blocks; the console catches up before each one, as a read may block.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(SystemCalls& calls, int descriptor, Console& console)
      : calls_(calls), descriptor_(descriptor), console_(console) {}
  size_t Read(char* buffer, size_t size) override {
    console_.BeforeBlocking();
    for (;;) {
      const ssize_t got = calls_.Read(descriptor_, buffer, size);
      // Zero is passed on as the end of the input; only a negative result is a failure.
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw RunErrorFromErrno(errno, Place::kReadLine);
    }
  }

 private:
  SystemCalls& calls_;
  int descriptor_;
  Console& console_;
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

// Compares only the first five characters, colon included, and expects upper case: "LPT1:X" is the
// printer port, while "LPT1" without the colon goes on to be a disk name.
const DeviceName* FindDevice(std::string_view upperName) {
  for (const DeviceName& device : kDevices) {
    if (upperName.substr(0, 5) == device.prefix) return &device;
  }
  return nullptr;
}

// Retries an interrupted call.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

// Closes what is still open without reporting failures, since a destructor must not throw;
// CloseAllFiles is the call that reports them.
TextFiles::~TextFiles() {
  for (OpenFile& file : files_) {
    if (file.descriptor >= 0) calls_.Close(file.descriptor);
  }
}

bool TextFiles::IsOpen(int number) const {
  return std::any_of(files_.begin(), files_.end(),
                     [number](const OpenFile& file) { return file.number == number; });
}

// Returns null for a number that is not open. The pointer refers into files_, so it must not be
// used after that file is closed.
TextFiles::OpenFile* TextFiles::Find(int number) {
  for (OpenFile& file : files_) {
    if (file.number == number) return &file;
  }
  return nullptr;
}

void TextFiles::OpenTextFile(int number, std::string_view name, FileMode mode) {
  console_.BeforeBlocking();
  const std::string upperName = UpperAscii(name.substr(0, kMaxName));
  if (upperName.empty()) throw RunError(ErrorNumber::kBadFileName, Place::kOpenTextFile);
  // Numbers stay unique in files_, which is why the lookups can stop at the first match. The check
  // comes before anything is opened, so a refused call leaves no descriptor behind.
  if (IsOpen(number)) throw RunError(ErrorNumber::kFileAlreadyOpen, Place::kOpenTextFile);

  OpenFile file{number, mode, Device::kDisk, -1, nullptr};
  if (const DeviceName* device = FindDevice(upperName)) {
    const bool reading = mode == FileMode::kInput;
    // Append counts as writing here, so only kInput asks for a readable device.
    if (reading ? !device->canRead : !device->canWrite) {
      throw RunError(ErrorNumber::kBadFileMode, Place::kOpenTextFile);
    }
    if (device->prefix == "SCRN:") {
      file.device = Device::kScreen;
    } else if (device->prefix == "KYBD:") {
      file.device = Device::kKeyboard;
      // A duplicate of standard input, so that closing this file number leaves the program's own
      // standard input open.
      file.descriptor = Retry([] { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0); });
      if (file.descriptor < 0) throw RunErrorFromErrno(errno, Place::kOpenTextFile);
    } else {
      file.device = device->prefix == "NULL:" ? Device::kNull : Device::kPort;
      file.descriptor = OpenDevice(file.device, device->hostPath, mode);
    }
  } else {
    file.descriptor = OpenDisk(upperName, mode);
  }
  // Each device that can be read has a descriptor, as has a disk file, so an input file always
  // gets a reader. FindForReading's callers rely on that when they use it unchecked.
  if (mode == FileMode::kInput && file.descriptor >= 0) {
    file.reader = std::make_unique<LineReader>(
        std::make_unique<DescriptorSource>(calls_, file.descriptor, console_));
  }
  files_.push_back(std::move(file));
}

int TextFiles::OpenDevice(Device device, std::string_view hostPath, FileMode mode) {
  // O_NOCTTY keeps a serial port from becoming the program's controlling terminal.
  const int flags = (mode == FileMode::kInput ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
  const int descriptor = Retry([&] { return calls_.Open(std::string(hostPath), flags, 0); });
  if (descriptor >= 0) return descriptor;
  // A port whose host device does not exist is reported as a device failure, not as a missing
  // file.
  if (device == Device::kPort && errno == ENOENT) {
    throw RunError(ErrorNumber::kDeviceIoError, Place::kOpenTextFile);
  }
  throw RunErrorFromErrno(errno, Place::kOpenTextFile);
}

int TextFiles::OpenDisk(const std::string& name, FileMode mode) {
  const HostName host = names_.Resolve(name, Place::kOpenTextFile);
  if (host.exists && host.isDirectory) {
    throw RunError(ErrorNumber::kPathFileAccessError, Place::kOpenTextFile);
  }
  if (mode == FileMode::kInput && !host.exists) {
    throw RunError(ErrorNumber::kFileNotFound, Place::kOpenTextFile);
  }
  if (mode != FileMode::kInput && host.exists) {
    // The owner's write bit is the DOS read-only attribute, for root as well.
    if (IsReadOnlyFile(calls_, host)) {
      throw RunError(ErrorNumber::kPathFileAccessError, Place::kOpenTextFile);
    }
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case FileMode::kInput:
      flags |= O_RDONLY;
      break;
    case FileMode::kOutput:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case FileMode::kAppend:
      // Append also needs read access, to look at the last byte below. O_APPEND is left out
      // because it would force each write behind the end, and a final Ctrl-Z could then not be
      // overwritten.
      flags |= O_RDWR | O_CREAT;
      break;
  }
  const int descriptor = Retry([&] { return calls_.Open(host.path, flags, 0666); });
  if (descriptor < 0) {
    // The file was there when the name was resolved but can have gone since.
    if (errno == ENOENT && mode == FileMode::kInput) {
      throw RunError(ErrorNumber::kFileNotFound, Place::kOpenTextFile);
    }
    throw RunErrorFromErrno(errno, Place::kOpenTextFile);
  }
  // Without this the name cache would go on treating the new file as absent.
  if (!host.exists) names_.NoteCreated(host.directory, host.leaf, false);
  if (mode == FileMode::kAppend) {
    // New lines go behind the last byte, or over it when it is a Ctrl-Z, so that readers
    // that stop at Ctrl-Z see them.
    const off_t end = calls_.Seek(descriptor, 0, SEEK_END);
    // In a 10-byte file the byte at offset 9 is read, which moves the position back to 10. If that
    // byte is a Ctrl-Z, the position returns to 9 and the next line replaces it. An empty file is
    // left at 0.
    char last = 0;
    if (end > 0 && calls_.Seek(descriptor, end - 1, SEEK_SET) == end - 1 &&
        calls_.Read(descriptor, &last, 1) == 1 && last == kControlZ) {
      calls_.Seek(descriptor, end - 1, SEEK_SET);
    }
  }
  return descriptor;
}

// An unknown number and a file opened for writing raise the same error; `place` tells which
// operation asked.
TextFiles::OpenFile& TextFiles::FindForReading(int number, Place place) {
  OpenFile* file = Find(number);
  if (file == nullptr || file->mode != FileMode::kInput) {
    throw RunError(ErrorNumber::kBadFileMode, place);
  }
  return *file;
}

std::string TextFiles::ReadLine(int number) {
  return FindForReading(number, Place::kReadLine).reader->ReadLine();
}

bool TextFiles::AtEndOfFile(int number) {
  return FindForReading(number, Place::kAtEndOfFile).reader->AtEnd();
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
  // The screen has no descriptor, so its lines must go through the console and never reach
  // WriteBytes.
  if (file.device == Device::kScreen) {
    console_.Write(line);
    return;
  }
  WriteBytes(file, line);
}

// If 40 of 100 bytes go out before an error, the result is DiskFull whatever the error was; if
// none go out, the host's error decides.
void TextFiles::WriteBytes(const OpenFile& file, std::string_view bytes) {
  if (bytes.empty()) return;
  const WriteOutcome outcome = WriteAll(calls_, file.descriptor, bytes, ShortWrite::kStop);
  if (outcome.complete) return;
  // Bytes that went out before the failure make it a short write: the disk is full.
  if (outcome.written > 0 || outcome.error == 0) {
    throw RunError(ErrorNumber::kDiskFull, Place::kWriteLine);
  }
  throw RunErrorFromErrno(outcome.error, Place::kWriteLine);
}

// Copies the rest of one file behind the `leading` lines. For anything but the screen, lines
// gather in `pending` and go out in blocks, so there are far fewer writes than lines. Both numbers
// are checked before the first byte is written.
void TextFiles::CopyRemainingLines(int from, int to,
                                   std::initializer_list<std::string_view> leading) {
  LineReader& reader = *FindForReading(from, Place::kReadLine).reader;
  const OpenFile& out = FindForWriting(to);
  if (out.device == Device::kScreen) {
    for (std::string_view line : leading) WriteLine(to, line);
    while (!reader.AtEnd()) WriteLine(to, reader.ReadLine());
    return;
  }
  std::string pending;
  for (std::string_view line : leading) {
    pending += line;
    pending += "\r\n";
  }
  auto flush = [&] {
    WriteBytes(out, pending);
    pending.clear();
  };
  // Writes out what has gathered before the reader fetches more, so finished lines do not wait
  // behind a read that may block.
  reader.SetBeforeRead(flush);
  try {
    while (!reader.AtEnd()) {
      pending += reader.ReadLine();
      pending += "\r\n";
    }
    reader.SetBeforeRead(nullptr);
  } catch (...) {
    // The hook refers to this call's local variables while the reader lives on in files_, so it
    // has to be removed on the way out by an exception too.
    reader.SetBeforeRead(nullptr);
    throw;
  }
  // Lines taken from the last block read have had no later read to flush them.
  flush();
}

// Closing a number that is not open does nothing. The entry is erased before the close, so the
// number is free again even when the close raises an error.
void TextFiles::CloseFile(int number) {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [number](const OpenFile& file) { return file.number == number; });
  if (it == files_.end()) return;
  const int descriptor = it->descriptor;
  files_.erase(it);
  // After EINTR Linux has already released the descriptor, so it is neither an error nor a reason
  // to close again.
  if (descriptor >= 0 && calls_.Close(descriptor) != 0 && errno != EINTR) {
    throw RunErrorFromErrno(errno, Place::kCloseFile);
  }
}

// Goes on past a failed close and raises the first failure once all files are closed. The loop
// ends because CloseFile removes the entry before it can throw.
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
  // Unlinking depends on the directory's permissions, not the file's, so the host would delete a
  // read-only file without this check.
  if (IsReadOnlyFile(calls_, path)) throw RunError(ErrorNumber::kPathFileAccessError, place);
  if (calls_.Unlink(path) != 0) throw RunErrorFromErrno(errno, place);
}

void TextFiles::DeleteFiles(std::string_view name) {
  constexpr Place kPlace = Place::kDeleteFiles;
  name = name.substr(0, kMaxName);
  if (name.empty()) throw RunError(ErrorNumber::kIllegalFunctionCall, kPlace);
  const FileSpec fileSpec = SplitFileSpec(name);
  if (!HasWildcards(fileSpec.pattern)) {
    const HostName host = names_.Resolve(name, kPlace);
    if (!host.exists || host.isDirectory) throw RunError(ErrorNumber::kFileNotFound, kPlace);
    DeleteOne(host.path, kPlace);
    names_.NoteRemoved(host.directory);
    return;
  }
  const std::string directory = ResolveDirectory(names_, fileSpec.directoryPart, kPlace);
  // The matches are collected before the first deletion, so the directory does not change while it
  // is being searched.
  const std::vector<std::string> matches =
      MatchingFiles(calls_, directory, fileSpec.pattern, kPlace);
  if (matches.empty()) throw RunError(ErrorNumber::kFileNotFound, kPlace);
  // Told before the loop, because a deletion that fails stops it with earlier matches already
  // gone.
  names_.NoteRemoved(directory);
  for (const std::string& match : matches) DeleteOne(JoinHostPath(directory, match), kPlace);
}

}  // namespace talmero
