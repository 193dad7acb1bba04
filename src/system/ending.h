#pragma once

#include <cerrno>

#include "system/signals.h"

namespace talmero {

// Makes a system call again for as long as a signal interrupts it (-1 with EINTR), acting on
// the signal first: an ending signal raises RunEnding; any other (a resize, a stop) is handed
// to `beforeAgain`, which may act on it (the console catching up) before the call is made
// again. The host layer makes its interrupted calls again through this; the one wait
// (signals.h) takes its signals itself, and the reaping of a killed interpreter and the
// terminal's own writes, which must not end early, loop on their own.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    signals::ThrowIfEnding();
  }
}

template <typename Call, typename BeforeAgain>
auto RetryInterrupted(Call call, BeforeAgain beforeAgain) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    signals::ThrowIfEnding();
    beforeAgain();
  }
}

}  // namespace talmero
