#pragma once

#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "files/descriptor_source.h"
#include "files/devices.h"
#include "files/file_mode.h"
#include "files/file_system_flush.h"
#include "files/line_reader.h"
#include "names/name_resolver.h"

namespace talmero {

// The numbered text files: the program's only road to files. Every failure raises a RunError.
// Names are cut to 255 characters and upper-cased for opening; the host names are found by
// `names`, which this object keeps true about what it creates and deletes, and every system
// call goes through `names.calls()`. A RunError says what was being done to which host path,
// or to the name as asked where nothing nearer the host names a path. Lines written to the
// device "SCRN:" go to `console`, which is also told before every open and every block read, as
// either may block.
class TextFiles {
 public:
  static constexpr size_t kMaxName = 255;

  TextFiles(NameResolver& names, Console& console)
      : names_(names), calls_(names.calls()), console_(console), flush_(calls_) {}
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Raises BadFileName for an empty name, FileAlreadyOpen, FileNotFound for a missing file to
  // read, PathNotFound, PathFileAccessError for a read-only file to write, for a name that is
  // no regular file (a FIFO, a socket, a device: never read or written, and never waited for)
  // and for Output of a file open for Input (never cut), and host failures. Output replaces
  // every case twin of the name. Append writes every line at the end of the file as it then
  // is (O_APPEND), and its first line replaces the Ctrl-Z bytes that end the file, where the
  // file may be read. An interrupted open raises RunEnding when an ending signal was noted.
  void OpenTextFile(int number, std::string_view name, FileMode mode);

  // Raises BadFileMode unless `number` is open for Input; InputPastEnd at the end of the data.
  std::string ReadLine(int number);
  // The same, into `line` (its buffer kept).
  void ReadLine(int number, std::string& line);

  // Writes the text and CR LF in one call to the host before returning. Raises BadFileMode
  // unless `number` is open for Output or Append, DiskFull on a short write, and what the
  // host reports; a write that failed or came up short is first cut off the file again, so
  // that it ends with a whole line (a cut-back that fails is raised instead). An ending signal
  // that interrupted the write raises RunEnding, with whole lines in the file.
  void WriteLine(int number, std::string_view text);

  // Raises BadFileMode unless `number` is open for Input.
  bool AtEndOfFile(int number);

  // Writes the leading lines, then every line left in `from`, to `to`, as WriteLine would one
  // by one. What is written between two reads of `from` goes to the host in one call before
  // the next read, so that at every failure the same lines are on disk as with WriteLine.
  void CopyRemainingLines(int from, int to, std::initializer_list<std::string_view> leading = {});

  // The same for the lines that `filter` makes of every line left in `from`: it appends a
  // line's replacement, without line end, to `out` and returns true, or returns false for a
  // line to drop. What the filter raises is raised after the lines before it are written
  // (not what it appended for the line it raised for). Without a filter, every line is copied.
  using LineFilter = bool (*)(std::string_view line, std::string& out);
  void FilterRemainingLines(int from, int to, LineFilter filter);

  // Closes and frees the number even when the host reports a failure, which is then raised.
  // A number that is not open is left alone.
  void CloseFile(int number);

  // Closes every open file in the order they were opened; raises the first failure after all
  // of them are closed.
  void CloseAllFiles();

  // Deletes the file with every case twin of its name, or every regular file that DOS sees
  // matching a wildcard pattern (see FindFilesToDelete); the name is looked up in capitals like
  // every other. Raises IllegalFunctionCall for an empty name, FileNotFound when nothing
  // matches, PathNotFound, PathFileAccessError for a read-only match or case twin (of a
  // pattern's matches, those before it are gone), and a failed removal by its errno.
  void DeleteFiles(std::string_view name);

  // Puts everything written through these files since the last flush on stable storage, names
  // included: one syncfs for each file system that a file was created or appended to on
  // (devices are not flushed). The console shows its screen first, and a noted ending signal
  // raises RunEnding instead. Raises the first failure, after every file system was tried.
  void FlushToDisk();

  bool IsOpen(int number) const;

 private:
  struct OpenFile {
    int number = 0;
    FileMode mode = FileMode::kInput;
    Device device = Device::kDisk;
    int descriptor = -1;
    std::unique_ptr<LineReader> reader;
    DescriptorSource* source = nullptr;  // what `reader` reads, owned by it
    std::string path;                    // the host path of a disk file or a device
    off_t length = 0;  // a disk file's length at opening, and what this program wrote since
    std::pair<dev_t, ino_t> fileId{};  // a disk file's device and inode
    bool created = false;              // made by its open: it lies on its directory's file system
    Readiness readiness = Readiness::kNoWait;  // how a device's reads and writes wait
    // A disk file open to append: its entry in appended_, which its close updates.
    std::optional<size_t> appended;
    // A log whose lock this open took: let go before the close, since a duplicate of the
    // descriptor (the flush's) would hold it on.
    bool locked = false;
  };

  // `context` names the name as asked, for what fails without a host path of its own. Returns
  // the file's record.
  OpenFile& OpenNumber(int number, std::string_view name, FileMode mode,
                       const ErrorContext& context);
  // The first of closedFiles_ (made where there is none), set for an open of `number` in
  // `mode`: the record of a file closed before, its path's buffer kept.
  OpenFile& SpareRecord(int number, FileMode mode);
  // The file as a failure report names it: its host path, "the screen", "standard input".
  static std::string_view ReportName(const OpenFile& file);
  // The host path that a name reads as, cut and in capitals as it is looked up, for a failure
  // without a host path of its own.
  static std::string PathAsAsked(std::string_view name);
  OpenFile* Find(int number);
  // Raise BadFileMode unless the number is open for reading (writing); `named`: about "read"
  // ("write to") the file where the number is open in another mode.
  OpenFile& FindForReading(int number, Place place, bool named = false);
  OpenFile& FindForWriting(int number, bool named = false);
  // Writes `bytes` and `more` behind them, to a disk file in one call.
  void WriteBytes(OpenFile& file, std::string_view bytes, std::string_view more = {});
  // A device's write: what it does not take yet waits for it to take more (signals.h).
  void WriteToDevice(const OpenFile& file, std::string_view bytes);
  // Cuts the last `written` bytes off the file again; returns 0 or the errno value.
  int CutBack(OpenFile& file, size_t written);
  void TransferRemainingLines(int from, int to, std::initializer_list<std::string_view> leading,
                              LineFilter filter);
  HostName ResolveToOpen(std::string_view name, FileMode mode, NameResolver::Misses misses,
                         const ErrorContext& context);
  void OpenDisk(std::string_view name, OpenFile& file, const ErrorContext& context);
  // An Output open: a new file under the name (see OpenForWriting), never the file being read.
  void OpenDiskForOutput(std::string_view name, OpenFile& file, const ErrorContext& context);
  // Opens a name to read under its exact name (joined into file.path), without a look-up;
  // false where the look-up must answer instead.
  bool OpenExactName(std::string_view name, OpenFile& file, struct stat& status,
                     const ErrorContext& context);
  // Opens the log under the host path that its name found the last time, without a look-up;
  // false where the look-up must answer instead (another name, or the path opens nothing).
  bool OpenLogByPath(std::string_view name, OpenFile& file, const ErrorContext& context);
  // Checks a disk file just opened for Input or Append against what its mode may do
  // (TakeOpenedFile); what fails closes it again.
  void FinishDiskOpen(OpenFile& file, const struct stat& status);
  // Checks a disk file just opened for Input or Append against what its mode may do.
  void TakeOpenedFile(OpenFile& file, const struct stat& status);
  // The entry of appended_ for a host path, made where there is none.
  size_t AppendedEntry(const std::string& path);
  // Cuts the Ctrl-Z bytes that end a log off, under its lock where the file system has locks.
  void DropTrailingControlZ(OpenFile& file);
  // Takes the log's exclusive lock (flock), waiting through the one wait while another run
  // holds it (1 ms, doubling up to kRetryPause); false on a file system without locks. Raises
  // any other failure, and RunEnding. Notes in the record that it holds the lock.
  bool LockLog(OpenFile& file);
  // Where the file read by `reader` ends once the Ctrl-Z bytes that end its first `length`
  // bytes are left off; nothing when it proves shorter than `length`. Raises a failed read.
  std::optional<off_t> EndWithoutControlZ(int reader, off_t length, const std::string& path);
  void DeleteOne(const std::string& path, Place place);

  NameResolver& names_;
  SystemCalls& calls_;
  Console& console_;
  std::list<OpenFile> files_;  // the open files, in the order opened
  // The records of files closed, for the next opens, each moved between the two lists as it
  // stands: a file opened and closed for every converted file allocates nothing.
  std::list<OpenFile> closedFiles_;
  // The host paths of the logs this program opened to append (a run has one or two), with their
  // lengths after its last line (kNoLineYet before its first close): a log that still has that
  // length ends with that line, not with Ctrl-Z, and needs no look.
  static constexpr off_t kNoLineYet = -1;
  std::vector<std::pair<std::string, off_t>> appended_;
  FileSystemFlush flush_;  // the file systems written to
  // What one file's reading and copying leaves for the next, so that a file costs no new
  // buffers: the reader of the last input closed (with its block and its source, which
  // `spareSource_` points at), and the copy's two strings.
  std::unique_ptr<LineReader> spareReader_;
  DescriptorSource* spareSource_ = nullptr;
  std::string sparePending_;
  std::string spareLine_;
  HostName outputHost_;      // what the look-up of an Output open's name found
  std::string writeBuffer_;  // WriteLine's text and line end, written in one call
  std::string upperName_;    // the name being opened, in capitals, where it has small letters
  // The name last opened to append (the log's, in capitals) and the entry of appended_ that
  // holds the host path it found: the log is resolved once a run, and again only when that path
  // opens nothing.
  std::string logName_;
  size_t logEntry_ = 0;
};

}  // namespace talmero
