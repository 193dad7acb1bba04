#include "command/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "command/messages.h"

namespace talmero {
namespace {

void WriteLineTo(int descriptor, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(descriptor, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void CommandOutput::Line(std::string_view text) const { WriteLineTo(out, text); }
void CommandOutput::Message(std::string_view text) const { WriteLineTo(err, text); }

namespace messages {

std::string_view ForError(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kFileNotFound:
    case ErrorNumber::kBadFileName:
      return kFileNotFound;
    case ErrorNumber::kPathNotFound:
      return kPathNotFound;
    case ErrorNumber::kPathFileAccessError:
      return kAccessDenied;
    default:
      return kGeneralFailure;
  }
}

}  // namespace messages
}  // namespace talmero
