#include "system/ending.h"

#include <atomic>

namespace talmero::ending {
namespace {

// Shared with the signal handlers; lock-free, so safe to touch there.
std::atomic<int> noted{0};
std::atomic<bool> pending{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void Note(int signal) {
  int none = 0;
  noted.compare_exchange_strong(none, signal);
  NotePending();
}

int Take() { return noted.exchange(0); }

bool Pending() { return pending.load(std::memory_order_relaxed); }
void NotePending() { pending.store(true); }
void ClearPending() { pending.store(false); }

void ThrowIfNoted() {
  if (const int signal = Take()) throw RunEnding(signal);
}

}  // namespace talmero::ending
