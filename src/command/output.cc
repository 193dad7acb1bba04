#include "command/output.h"

#include <string>

#include "command/messages.h"
#include "platform/system_calls.h"

namespace talmero {
namespace {

void WriteLineTo(int descriptor, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteAll(RealSystemCalls(), descriptor, line);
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
