#pragma once

#include <ctime>
#include <functional>

namespace talmero {

// One reading of the local date and time.
using Clock = std::function<std::tm()>;

// The host's local time, now.
inline std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace talmero
