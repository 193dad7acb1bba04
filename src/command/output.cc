#include "command/output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "channel/interpreter_channel.h"

namespace talmero {

void CommandOutput::Line(std::string_view text) {
  gathered_ += text.substr(0, kMaxLine);
  gathered_ += "\r\n";
  // Tested after the append, so the buffer can pass the limit: 65535 bytes held plus 255 of text
  // and CR LF make 65792.
  if (gathered_.size() >= kGathered) Flush();
}

void CommandOutput::Message(std::string_view text) {
  Flush();
  std::string line(text.substr(0, kMaxLine));
  line += "\r\n";
  WriteAll(calls_, err_, line);
}

void CommandOutput::Tell(std::string_view kind, const std::vector<std::string_view>& fields) {
  if (channel_ < 0 || channelLost_) return;
  channelLost_ = !WriteAll(calls_, channel_, interpreter_channel::Encode(kind, fields)).complete;
}

void CommandOutput::TellFailure(std::string_view operation, std::string_view path, int error) {
  if (failureTold_) return;
  failureTold_ = true;
  Tell(interpreter_channel::kFailed, {operation, path, std::strerror(error)});
}

bool CommandOutput::Flush() {
  if (!failed_ && !gathered_.empty()) {
    // On a disk file a write that comes up short means the disk is full; a pipe takes the rest.
    const ShortWrite shortWrite = toDisk_ ? ShortWrite::kStop : ShortWrite::kGoOn;
    const WriteOutcome outcome = WriteAll(calls_, out_, gathered_, shortWrite);
    failed_ = !outcome.complete;
    failure_ = outcome.error;
  }
  // Cleared after a failure too, so the buffer cannot grow while the command goes on listing.
  gathered_.clear();
  return !failed_;
}

std::optional<int> FindRunChannel(SystemCalls& calls) {
  struct stat status;
  if (calls.Fstat(interpreter_channel::kDescriptor, &status) == 0) {
    return interpreter_channel::kDescriptor;
  }
  if (errno == EBADF) return -1;
  return std::nullopt;
}

}  // namespace talmero
