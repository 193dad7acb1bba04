// TextFiles: opening a numbered file, on a device or on disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "disk/case_twins.h"
#include "disk/output_file.h"
#include "disk/read_only.h"
#include "disk/regular_file.h"
#include "errors/dos_error.h"
#include "files/descriptor_source.h"
#include "files/text_files.h"
#include "names/ascii.h"
#include "names/dos_name.h"
#include "system/host_calls.h"
#include "system/signals.h"

namespace talmero {
namespace {

constexpr char kControlZ = 0x1A;

}  // namespace

void TextFiles::OpenTextFile(int number, std::string_view name, FileMode mode) {
  // What fails without a host path of its own (a bad name, a directory missing on the way)
  // names the name as asked; it is spelled on the host only for a failure.
  const ErrorContext context(Place::kOpenTextFile, OpenOperation(mode), name, PathAsAsked);
  const OpenFile& opened = OpenNumber(number, name, mode, context);
  if (opened.device == Device::kDisk && mode != FileMode::kInput) {
    flush_.Note(opened.path, opened.descriptor,
                opened.created ? std::nullopt : std::optional(opened.fileId.first));
  }
}

TextFiles::OpenFile& TextFiles::SpareRecord(int number, FileMode mode) {
  if (closedFiles_.empty()) closedFiles_.emplace_back();
  OpenFile& file = closedFiles_.front();
  file.number = number;
  file.mode = mode;
  file.device = Device::kDisk;
  file.descriptor = -1;
  file.source = nullptr;
  file.path.clear();
  file.length = 0;
  file.fileId = {};
  file.created = false;
  file.readiness = Readiness::kNoWait;
  file.appended.reset();
  file.locked = false;
  return file;
}

TextFiles::OpenFile& TextFiles::OpenNumber(int number, std::string_view name, FileMode mode,
                                           const ErrorContext& context) {
  CheckPoint(console_);
  std::string_view upperName = name.substr(0, kMaxName);
  // A name in capitals already, as the program makes its names, is taken as it stands: 90
  // instructions a converted file fewer than a copy of each.
  if (std::any_of(upperName.begin(), upperName.end(), IsAsciiLower)) {
    // In the buffer the open before left: the name serves only until the file is open.
    upperName_.assign(upperName);
    for (char& c : upperName_) c = AsciiUpper(c);
    upperName = upperName_;
  }
  if (upperName.empty()) throw RunError(ErrorNumber::kBadFileName, context);
  if (IsOpen(number)) throw RunError(ErrorNumber::kFileAlreadyOpen, context);

  // Open once it has moved to files_: what fails before leaves it spare.
  OpenFile& file = SpareRecord(number, mode);
  if (const DeviceName* device = FindDevice(upperName)) {
    OpenedDevice opened = OpenDevice(calls_, console_, *device, mode, context);
    file.device = opened.device;
    file.descriptor = opened.descriptor;
    file.path = std::move(opened.path);
    file.readiness = opened.readiness;
  } else if (mode != FileMode::kAppend || !OpenLogByPath(upperName, file, context)) {
    OpenDisk(upperName, file, context);
  }
  if (mode == FileMode::kInput && file.descriptor >= 0) {
    // A disk file is read to the length it had when it was opened: no read needed to learn
    // that the end has come.
    const std::optional<off_t> length =
        file.device == Device::kDisk && file.length > 0 ? std::optional(file.length) : std::nullopt;
    if (!spareReader_) {
      auto source =
          std::make_unique<DescriptorSource>(calls_, -1, std::string(), console_, std::nullopt);
      spareSource_ = source.get();
      spareReader_ = std::make_unique<LineReader>(std::move(source));
    }
    spareSource_->Reopen(file.descriptor, ReportName(file), length, file.readiness);
    spareReader_->Restart();
    file.reader = std::move(spareReader_);
    file.source = spareSource_;
  }
  files_.splice(files_.end(), closedFiles_, closedFiles_.begin());
  return file;
}

HostName TextFiles::ResolveToOpen(std::string_view name, FileMode mode, NameResolver::Misses misses,
                                  const ErrorContext& context) {
  constexpr Place kPlace = Place::kOpenTextFile;
  const HostName host = names_.Resolve(name, context, misses);
  const ErrorContext found(kPlace, OpenOperation(mode), host.path);
  if (mode == FileMode::kInput && !host.exists) {
    RaiseIfMissInUnreadableDirectory(host, kPlace);
    throw RunError(ErrorNumber::kFileNotFound, found, ENOENT);
  }
  // Only files and directories exist for DOS; a FIFO or a device would block or never end.
  if (host.isDirectory) {
    throw RunError(ErrorNumber::kPathFileAccessError, found, kIsADirectoryWords);
  }
  // A log that is a link leading nowhere gets what it leads to created, as ">>" would.
  if (host.exists && !host.isRegular && !(mode == FileMode::kAppend && host.leadsNowhere)) {
    throw RunError(ErrorNumber::kPathFileAccessError, found, kNotARegularFileWords);
  }
  return host;
}

void TextFiles::OpenDisk(std::string_view name, OpenFile& file, const ErrorContext& context) {
  if (file.mode == FileMode::kOutput) {
    OpenDiskForOutput(name, file, context);
    return;
  }
  constexpr Place kPlace = Place::kOpenTextFile;
  const FileMode mode = file.mode;
  // Append's writes land at the end of the file as it is then, whoever else appends.
  const int flags = mode == FileMode::kInput ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND;
  // A log name that the directory's scan does not hold is created exclusively, without asking
  // the directory whether another program changed it: should one have made the name
  // meanwhile, the create fails, and the name is looked up anew.
  const NameResolver::Misses misses =
      mode == FileMode::kInput ? NameResolver::Misses::kCheck : NameResolver::Misses::kTrustScan;
  struct stat status;
  if (mode == FileMode::kInput && OpenExactName(name, file, status, context)) return;
  HostName host = ResolveToOpen(name, mode, misses, context);
  const auto open = [&] {
    const int exclusive = host.exists || mode == FileMode::kInput ? 0 : O_EXCL;
    return OpenRegularFile(calls_, host.path, flags | exclusive, 0666, status, context,
                           [this] { CheckPoint(console_); });
  };
  file.descriptor = open();
  if (file.descriptor < 0 && errno == EEXIST) {
    host = ResolveToOpen(name, mode, NameResolver::Misses::kCheck, context);
    file.descriptor = open();
  }
  if (file.descriptor < 0) {
    if (errno == ENOENT && mode == FileMode::kInput)
      throw RunError(ErrorNumber::kFileNotFound, ErrorContext(kPlace, "open", host.path), ENOENT);
    throw HostError(errno, kPlace, OpenOperation(mode), host.path);
  }
  file.path = std::move(host.path);  // the host name serves on without it
  if (!host.exists) names_.NoteCreated(host.directory, host.leaf);
  file.created = !host.exists;
  if (mode == FileMode::kAppend) {
    logName_ = name;
    logEntry_ = AppendedEntry(file.path);
    file.appended = logEntry_;
  }
  FinishDiskOpen(file, status);
}

bool TextFiles::OpenLogByPath(std::string_view name, OpenFile& file, const ErrorContext& context) {
  if (name != logName_) return false;
  struct stat status;
  const std::string& path = appended_[logEntry_].first;
  file.descriptor = OpenRegularFile(calls_, path, O_WRONLY | O_APPEND, 0, status, context,
                                    [this] { CheckPoint(console_); });
  // Gone (or changed into what the look-up must tell): the name is looked up anew.
  if (file.descriptor < 0) return false;
  file.path = path;
  file.appended = logEntry_;
  FinishDiskOpen(file, status);
  return true;
}

void TextFiles::FinishDiskOpen(OpenFile& file, const struct stat& status) {
  try {
    TakeOpenedFile(file, status);
  } catch (...) {
    calls_.Close(file.descriptor);
    file.descriptor = -1;
    throw;
  }
}

void TextFiles::OpenDiskForOutput(std::string_view name, OpenFile& file,
                                  const ErrorContext& context) {
  // The input's name is never taken from it: not under its own path, nor under another (an
  // output directory that is a link to the inbound one) where the file has no other name.
  const auto beingRead = [this](const std::string& path, const struct stat& status) {
    const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
    return std::any_of(files_.begin(), files_.end(), [&](const OpenFile& other) {
      return other.mode == FileMode::kInput && other.device == Device::kDisk &&
             (other.path == path || (other.fileId == id && status.st_nlink == 1));
    });
  };
  const OutputOpen opened =
      OpenForWriting(names_, name, outputHost_, context, NameResolver::Misses::kTrustScan,
                     beingRead, [this] { CheckPoint(console_); });
  file.descriptor = opened.descriptor;
  file.path.assign(outputHost_.path);
  file.created = opened.created;
  file.fileId = {opened.device.value_or(0), 0};
  file.length = 0;
}

bool TextFiles::OpenExactName(std::string_view name, OpenFile& file, struct stat& status,
                              const ErrorContext& context) {
  // The exact name first, as a look-up would try it: a directory whose names are as given is
  // never scanned. What this open cannot tell (a miss, a name that is no file) the look-up does.
  const std::optional<ExactSpelling> exact = names_.ExactName(name, context);
  if (!exact) return false;
  std::string& path = file.path;
  JoinHostPathInto(path, *exact->directory, exact->leaf);
  try {
    file.descriptor = OpenRegularFile(calls_, path, O_RDONLY, 0, status, context,
                                      [this] { CheckPoint(console_); });
  } catch (const RunEnding&) {
    throw;
  } catch (const RunError&) {
    return false;
  }
  if (file.descriptor < 0) {
    // A link that leads round in a circle is no file: the look-up tells it as such.
    if (errno == ELOOP) return false;
    if (errno != ENOENT && errno != ENAMETOOLONG) {
      throw HostError(errno, Place::kOpenTextFile, "open", path);
    }
    names_.NoteExactMiss(*exact->directory);
    return false;
  }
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
    throw RunError(ErrorNumber::kPathFileAccessError,
                   ErrorContext(kPlace, OpenOperation(file.mode), file.path), kReadOnlyWords);
  }
  // A log that still has the length this run left ends with this run's line, not with Ctrl-Z.
  if (file.mode == FileMode::kAppend && file.length > 0 &&
      appended_[*file.appended].second != file.length) {
    DropTrailingControlZ(file);
  }
}

size_t TextFiles::AppendedEntry(const std::string& path) {
  const auto found = std::find_if(appended_.begin(), appended_.end(),
                                  [&](const auto& log) { return log.first == path; });
  if (found != appended_.end()) return static_cast<size_t>(found - appended_.begin());
  appended_.emplace_back(path, kNoLineYet);
  return appended_.size() - 1;
}

bool TextFiles::LockLog(OpenFile& file) {
  const auto catchUp = [this] { CheckPoint(console_); };
  const HostCalls host(calls_, catchUp);
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (host.Lock(file.descriptor, LOCK_EX | LOCK_NB) == 0) {
      file.locked = true;
      return true;
    }
    if (MeansNoLocks(errno)) return false;
    if (errno != EWOULDBLOCK) throw HostError(errno, Place::kOpenTextFile, "lock", file.path);
    // A lock has no readiness to wait for: it is tried again after a pause of the one wait.
    if (WaitFor(calls_, console_, {}, pause) < 0) {
      throw HostError(errno, Place::kOpenTextFile, "wait", "");
    }
    pause = std::min(pause * 2, kRetryPause);
  }
}

std::optional<off_t> TextFiles::EndWithoutControlZ(int reader, off_t length,
                                                   const std::string& path) {
  const auto failed = [&](int error) {
    return HostError(error, Place::kOpenTextFile, "read", path);
  };
  off_t end = length;
  std::array<char, 512> tail;
  while (end > 0) {
    const off_t start = std::max<off_t>(0, end - static_cast<off_t>(tail.size()));
    const size_t wanted = static_cast<size_t>(end - start);
    if (calls_.Seek(reader, start, SEEK_SET) != start) throw failed(errno);
    size_t got = 0;
    while (got < wanted) {
      const ssize_t read = HostCalls(calls_).Read(reader, tail.data() + got, wanted - got);
      if (read < 0) throw failed(errno);
      if (read == 0) return std::nullopt;
      got += static_cast<size_t>(read);
    }
    size_t kept = wanted;
    while (kept > 0 && tail[kept - 1] == kControlZ) --kept;
    end = start + static_cast<off_t>(kept);
    if (kept > 0) break;
  }
  return end;
}

void TextFiles::DropTrailingControlZ(OpenFile& file) {
  // Readers stop at a Ctrl-Z, so new lines take the place of those that end the file. Only a
  // file that may be read can be looked at; one that may only be written is left as it is.
  // Any other failure of the look fails the open: new lines behind a Ctrl-Z would be lost to
  // those readers.
  constexpr Place kPlace = Place::kOpenTextFile;
  const int reader =
      HostCalls(calls_).Open(file.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (reader < 0) {
    if (errno == EACCES) return;
    throw HostError(errno, kPlace, "read", file.path);
  }
  const auto lookAgain = [&](int descriptor, const char* operation) {
    struct stat status;
    if (calls_.Fstat(descriptor, &status) != 0) {
      throw HostError(errno, kPlace, operation, file.path);
    }
    file.length = status.st_size;
  };
  std::optional<off_t> end;
  try {
    // Another run that shares the log looks at its end too: the look, the cut-back and this
    // entry's line are made under the log's lock (let go when the log is closed), with the
    // length as it is under the lock, so that no run cuts another's line off.
    if (LockLog(file)) lookAgain(file.descriptor, "look at");
    // A file that proves shorter than it was said to be is looked at again at its new length.
    while (!(end = EndWithoutControlZ(reader, file.length, file.path))) lookAgain(reader, "read");
  } catch (...) {
    calls_.Close(reader);
    throw;
  }
  calls_.Close(reader);
  if (*end < file.length) {
    if (const int error = TruncateFile(calls_, file.descriptor, *end)) {
      throw HostError(error, kPlace, "truncate", file.path);
    }
    file.length = *end;
  }
}

}  // namespace talmero
