#include "files/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "errors/dos_error.h"
#include "system/host_calls.h"

namespace talmero {
namespace {

constexpr Place kPlace = Place::kOpenTextFile;

constexpr std::array kDevices = {
    DeviceName{"KYBD:", Device::kKeyboard, nullptr, true, false},
    DeviceName{"SCRN:", Device::kScreen, nullptr, false, true},
    DeviceName{"NULL:", Device::kNull, "/dev/null", true, true},
    DeviceName{"LPT1:", Device::kPort, "/dev/lp0", false, true},
    DeviceName{"LPT2:", Device::kPort, "/dev/lp1", false, true},
    DeviceName{"LPT3:", Device::kPort, "/dev/lp2", false, true},
    DeviceName{"COM1:", Device::kPort, "/dev/ttyS0", true, true},
    DeviceName{"COM2:", Device::kPort, "/dev/ttyS1", true, true},
};
static_assert(std::all_of(kDevices.begin(), kDevices.end(), [](const DeviceName& device) {
  return device.prefix.size() == 5 && device.prefix[4] == ':';
}));

int OpenHostDevice(SystemCalls& calls, Console& console, const DeviceName& name, FileMode mode) {
  // Never waits in the open (a serial port for its carrier): its reads and writes wait for
  // readiness in the one wait.
  const int flags =
      (mode == FileMode::kInput ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int descriptor =
      HostCalls(calls, [&] { CheckPoint(console); }).Open(std::string(name.hostPath), flags, 0);
  if (descriptor >= 0) return descriptor;
  const std::string_view operation = OpenOperation(mode);
  if (name.device == Device::kPort && errno == ENOENT) {
    throw RunError(ErrorNumber::kDeviceIoError, ErrorContext(kPlace, operation, name.hostPath),
                   ENOENT);
  }
  throw HostError(errno, kPlace, operation, name.hostPath);
}

}  // namespace

const DeviceName* FindDevice(std::string_view upperName) {
  // Every device name is four characters and a colon: most names are ruled out at once.
  if (upperName.size() < 5 || upperName[4] != ':') return nullptr;
  for (const DeviceName& device : kDevices) {
    if (upperName.substr(0, 5) == device.prefix) return &device;
  }
  return nullptr;
}

OpenedDevice OpenDevice(SystemCalls& calls, Console& console, const DeviceName& name, FileMode mode,
                        const ErrorContext& context) {
  const bool reading = mode == FileMode::kInput;
  if (reading ? !name.canRead : !name.canWrite) throw RunError(ErrorNumber::kBadFileMode, context);
  OpenedDevice opened{name.device, -1, {}};
  if (name.device == Device::kKeyboard) {
    opened.descriptor = HostCalls(calls, [&] { CheckPoint(console); }).Duplicate(STDIN_FILENO);
    if (opened.descriptor < 0) {
      throw HostError(errno, kPlace, "open", "standard input");
    }
  } else if (name.hostPath != nullptr) {
    opened.descriptor = OpenHostDevice(calls, console, name, mode);
    opened.path = name.hostPath;
    // A printer port tells no readiness (poll says ready at once): it is tried after a pause.
    if (opened.path.starts_with("/dev/lp")) opened.readiness = Readiness::kPause;
  }
  return opened;
}

}  // namespace talmero
