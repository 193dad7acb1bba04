#pragma once

#include <ctime>
#include <functional>

namespace talmero {

// One reading of the local date and time.
using Clock = std::function<std::tm()>;

// The host's local time at `second`: a zeroed std::tm where the host cannot convert it.
inline std::tm LocalTimeAt(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  return local;
}

// The host's second since the epoch, now.
inline std::time_t SecondNow() { return std::time(nullptr); }

// The host's local time, now.
inline std::tm LocalTimeNow() { return LocalTimeAt(SecondNow()); }

// The host's local time, now, converted once a second: every reading asks the host for the
// second, and converts it only when it is not the last reading's. What keeps the kept reading
// true: the C library reads the time zone once, so that one second always converts to the
// same local time, and a new second (a change to or from summer time among them) converts
// anew.
class LocalClock {
 public:
  using SecondSource = std::time_t (*)();

  // Reads the second from `secondNow`; a test gives its own.
  explicit LocalClock(SecondSource secondNow = SecondNow) : secondNow_(secondNow) {}

  std::tm operator()() {
    const std::time_t second = secondNow_();
    if (!converted_ || second != second_) {
      local_ = LocalTimeAt(second);
      second_ = second;
      converted_ = true;
    }
    return local_;
  }

 private:
  SecondSource secondNow_;
  bool converted_ = false;
  std::time_t second_ = 0;
  std::tm local_{};
};

}  // namespace talmero
