#pragma once

#include <array>

namespace talmero {

// Case as DOS knows it: the letters a-z and A-Z only; every other byte stays itself.
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr char AsciiUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The two digits of each number below 100, "00" to "99".
inline constexpr auto kTwoDigits = [] {
  std::array<std::array<char, 2>, 100> digits{};
  for (unsigned i = 0; i < digits.size(); ++i) {
    digits[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  }
  return digits;
}();

// Writes the last two decimal digits of `value` at `at` and `at + 1`, a leading zero kept: the
// fixed-width fields of a listing's and a log line's dates and times.
constexpr void PutTwoDigits(char* at, unsigned value) {
  at[0] = kTwoDigits[value % 100][0];
  at[1] = kTwoDigits[value % 100][1];
}

}  // namespace talmero
