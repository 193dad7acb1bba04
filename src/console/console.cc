#include "console/console.h"

namespace talmero {

// The one place that holds the interface's vtable.
Console::~Console() = default;

}  // namespace talmero
