#include "system/ending.h"

#include <atomic>

namespace talmero::ending {
namespace {

// Shared with the signal handlers; lock-free, so safe to touch there.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void Note(int signal) {
  int none = 0;
  noted.compare_exchange_strong(none, signal);
}

int Take() { return noted.exchange(0); }

void ThrowIfNoted() {
  if (const int signal = Take()) throw RunEnding(signal);
}

}  // namespace talmero::ending
