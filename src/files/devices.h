#pragma once

#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "files/file_mode.h"
#include "console/console.h"
#include "system/signals.h"
#include "system/system_calls.h"

namespace talmero {

// Where a numbered text file's lines go or come from: a disk file, or one of the devices.
enum class Device { kDisk, kScreen, kNull, kKeyboard, kPort };

// A device that a name may begin with ("SCRN:", "COM1:", ...), and the ways it goes.
struct DeviceName {
  std::string_view prefix;
  Device device;
  const char* hostPath;  // nullptr: not a host device of its own
  bool canRead;
  bool canWrite;
};

// The device that a name in capitals begins with; nullptr for the name of a disk file.
const DeviceName* FindDevice(std::string_view upperName);

// A device made ready: its descriptor, which the caller owns (-1 for the screen, whose lines
// go to the console), its host path (empty for the screen and the keyboard), and how its
// reads and writes are waited for. A host device's descriptor is non-blocking; the keyboard's
// (standard input, the caller's) is not, and is read only once it is ready.
struct OpenedDevice {
  Device device;
  int descriptor = -1;
  std::string path;
  Readiness readiness = Readiness::kPoll;
};

// Raises BadFileMode, about what `context` names, when the device does not go the mode's way.
// The keyboard is a descriptor of the program's own for standard input; a failure to take one
// is raised about "standard input". The others open their host path without blocking: a port
// the host does not have raises DeviceIoError, any other failure its errno, about the path. An
// interrupted call is made again after a CheckPoint; an ending signal raises RunEnding.
OpenedDevice OpenDevice(SystemCalls& calls, Console& console, const DeviceName& name, FileMode mode,
                        const ErrorContext& context);

}  // namespace talmero
