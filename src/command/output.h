#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/system_calls.h"

namespace talmero {

// What became of a command: it did its work; it found nothing to work on (a DIR or DEL that
// matched nothing), which leaves a redirected listing as it is; or it failed, which leaves no
// redirection target behind. The exit status is 0 only for the first.
enum class CommandStatus { kDone, kNothingFound, kFailed };

// Where a command writes: its listing and other normal output to `out` (standard output, or
// the redirection target), its messages to `err` (standard error), every line ended by CR LF
// and cut to 255 characters, as long as a DOS reader takes a line.
// Normal output is gathered and written in large pieces; a message first writes what was
// gathered before it, so the two keep their order on a shared stream.
class CommandOutput {
 public:
  static constexpr size_t kMaxLine = 255;

  CommandOutput(SystemCalls& calls, int out, int err) : calls_(calls), out_(out), err_(err) {}

  void Line(std::string_view text);
  void Message(std::string_view text);
  // Writes what is gathered. False when a write to `out` failed or came up short, now or
  // before; nothing more is written to `out` then.
  bool Flush();

  // The channel to the run that started the interpreter, -1 for none (the default). Tell writes
  // one record on it, whole (see interpreter_channel::Encode); after a write there that failed
  // or came up short, channelLost() is true and nothing more is written there.
  void SetChannel(int channel) { channel_ = channel; }
  bool channelLost() const { return channelLost_; }
  void Tell(std::string_view kind, const std::vector<std::string_view>& fields);
  // Tells the run what the host said of the failure that made the command fail: the first
  // one only, which is its cause (a failure while taking back its target follows from it).
  void TellFailure(std::string_view operation, std::string_view path, int error);

  // The errno value of the write that failed; 0 when it came up short or nothing failed.
  int failure() const { return failure_; }

  // Normal output goes to a redirection target, a disk file, from now on.
  void RedirectTo(int target) {
    Flush();
    out_ = target;
    toDisk_ = true;
  }

 private:
  static constexpr size_t kGathered = 64 * 1024;

  SystemCalls& calls_;
  int out_;
  int err_;
  int channel_ = -1;
  bool failureTold_ = false;
  bool channelLost_ = false;
  std::string gathered_;
  bool toDisk_ = false;
  bool failed_ = false;
  int failure_ = 0;
};

// The run's channel in a bundled interpreter that a run started: interpreter_channel's
// descriptor where it is open, -1 where it is not (EBADF); nothing where that cannot be told
// (its fstat failed otherwise), which is a failure of every command.
std::optional<int> FindRunChannel(SystemCalls& calls);

}  // namespace talmero
