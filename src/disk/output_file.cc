#include "disk/output_file.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include "disk/case_twins.h"
#include "disk/read_only.h"
#include "disk/regular_file.h"
#include "errors/dos_error.h"
#include "system/host_calls.h"

namespace talmero {
namespace {

constexpr int kAttempts = 3;
constexpr int kBesideNames = 100;
constexpr int kFlags = O_WRONLY | O_NOFOLLOW;
constexpr std::string_view kBeingReadWords = "Is the file being read";

// Opens one name of a look-up, with what the open must check and tell.
struct Opening {
  NameResolver& names;
  const HostName& host;
  const ErrorContext& context;
  BeingRead beingRead;
  FunctionRef<void()> beforeAgain;

  SystemCalls& calls() const { return names.calls(); }
  RunError Refused(std::string_view words) const {
    return RunError(ErrorNumber::kPathFileAccessError,
                    ErrorContext(context.place, "create", host.path), words);
  }
  RunError Failed(int error, std::string_view operation) const {
    return HostError(error, context.place, operation, host.path);
  }

  // What the look-up found that is no file to write: refused without a call.
  void RefuseByLookUp() const {
    if (host.isDirectory) throw Refused(kIsADirectoryWords);
    if (host.exists && !host.isRegular && !host.leadsNowhere) throw Refused(kNotARegularFileWords);
  }

  // Creates the name exclusively; nothing when it was made meanwhile (EEXIST).
  std::optional<OutputOpen> Create() const {
    struct stat status;
    const int descriptor = OpenRegularFile(calls(), host.path, kFlags | O_CREAT | O_EXCL, 0666,
                                           status, context, beforeAgain);
    if (descriptor < 0) {
      if (errno == EEXIST) return std::nullopt;
      throw Failed(errno, "create");
    }
    return OutputOpen{descriptor, true, std::nullopt};
  }

  // Looks at what the name holds (`looked`, the name itself) and refuses what may not be
  // replaced; false when the name is gone.
  bool LookAt(struct stat& looked) const {
    if (HostCalls(calls()).Lstat(host.path, &looked) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      throw Failed(errno, "look at");
    }
    struct stat led = looked;
    if (S_ISLNK(looked.st_mode) && calls().Stat(host.path, &led) != 0) {
      // A link that leads nowhere, or round in a circle, is replaced like any other.
      if (errno == ENOENT || errno == ENOTDIR || CannotBeLookedAt(errno)) return true;
      throw Failed(errno, "look at");
    }
    if (S_ISDIR(led.st_mode)) throw Refused(kIsADirectoryWords);
    if (!S_ISREG(led.st_mode)) throw Refused(kNotARegularFileWords);
    if (IsReadOnlyMode(led.st_mode)) throw Refused(kReadOnlyWords);
    if (S_ISREG(looked.st_mode) && beingRead(host.path, looked)) throw Refused(kBeingReadWords);
    return true;
  }

  // Where the old name may not be removed: the file it holds, cut and written in place, when
  // that is still the file looked at, with one link; nothing when it changed meanwhile.
  std::optional<OutputOpen> InPlace(const struct stat& looked, int refusal) const {
    if (!S_ISREG(looked.st_mode) || looked.st_nlink != 1) throw Failed(refusal, "replace");
    struct stat status;
    const int descriptor =
        OpenRegularFile(calls(), host.path, kFlags, 0, status, context, beforeAgain);
    if (descriptor < 0) {
      if (errno == ENOENT || errno == ELOOP) return std::nullopt;
      throw Failed(errno, "create");
    }
    if (status.st_ino != looked.st_ino || status.st_dev != looked.st_dev || status.st_nlink != 1) {
      calls().Close(descriptor);
      return std::nullopt;
    }
    if (status.st_size > 0) {
      if (const int error = TruncateFile(calls(), descriptor, 0)) {
        calls().Close(descriptor);
        throw Failed(error, "truncate");
      }
    }
    return OutputOpen{descriptor, false, status.st_dev};
  }

  // A new, empty regular file beside the name, under a name of its own that no DOS name can
  // be (it begins with a dot): the first of ".NAME.new", ".NAME.new1", ... that is free, so
  // that other runs making the same name at once, and one that a killed run left, are passed
  // by. Its path goes to `path`; -1 with errno set when it cannot be made.
  int CreateBeside(std::string& path) const {
    struct stat status;
    for (int tried = 0; tried < kBesideNames; ++tried) {
      path = JoinHostPath(host.directory,
                          "." + host.leaf + ".new" + (tried > 0 ? std::to_string(tried) : ""));
      const int descriptor = OpenRegularFile(calls(), path, kFlags | O_CREAT | O_EXCL, 0666, status,
                                             context, beforeAgain);
      if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
  }

  // The name that exists: a new file takes its name in one step (rename), so that the name is
  // never missing for a reader and never wrongly taken by another run; where that is refused
  // (EACCES, EPERM: a directory that may not be written, a sticky one), its file is written
  // in place.
  std::optional<OutputOpen> Replace() const {
    struct stat looked;
    if (!LookAt(looked)) {
      names.NoteRemoved(host.directory);
      return Create();
    }
    std::string beside;
    const int descriptor = CreateBeside(beside);
    if (descriptor < 0) {
      if (errno == EACCES || errno == EPERM) return InPlace(looked, errno);
      throw Failed(errno, "create");
    }
    if (HostCalls(calls(), beforeAgain).Rename(beside, host.path) != 0) {
      const int error = errno;
      calls().Close(descriptor);
      calls().Unlink(beside);
      if (error == EACCES || error == EPERM) return InPlace(looked, error);
      throw Failed(error, "create");
    }
    names.NoteReplaced(host.directory, host.leaf);
    return OutputOpen{descriptor, true, std::nullopt};
  }

  // The name that exists, replaced (tried `attempts` times while other programs change it
  // meanwhile), and then its case twins removed.
  OutputOpen ReplaceAndRemoveTwins(const std::vector<std::string>& twins, int attempts) const {
    std::optional<OutputOpen> opened;
    for (int attempt = 0; attempt < attempts && !opened; ++attempt) opened = Replace();
    if (!opened) throw Failed(EEXIST, "create");
    try {
      RemoveTwins(names, host, twins, context.place);
    } catch (...) {
      calls().Close(opened->descriptor);
      if (opened->created && calls().Unlink(host.path) == 0) names.NoteRemoved(host.directory);
      throw;
    }
    return *opened;
  }
};

}  // namespace

OutputOpen OpenForWriting(NameResolver& names, std::string_view dosName, HostName& host,
                          const ErrorContext& context, NameResolver::Misses misses,
                          BeingRead beingRead, FunctionRef<void()> beforeAgain) {
  names.ResolveInto(host, dosName, context, misses);
  const Opening opening{names, host, context, beingRead, beforeAgain};
  opening.RefuseByLookUp();
  if (host.exists) {
    // Every name that DOS sees as this one goes; they are checked before anything goes.
    return opening.ReplaceAndRemoveTwins(TwinsToReplace(names, host, context, misses), kAttempts);
  }
  if (const std::optional<OutputOpen> created = opening.Create()) {
    names.NoteCreated(host.directory, host.leaf);
    host.exists = true;
    return *created;
  }
  // Another program made the name since it was looked up (EEXIST): what it made is looked at
  // as any file that is there. The look-up that found no such name saw no twins either.
  host.exists = true;
  return opening.ReplaceAndRemoveTwins({}, kAttempts - 1);
}

}  // namespace talmero
