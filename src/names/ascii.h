#pragma once

namespace talmero {

// Case as DOS knows it: the letters a-z and A-Z only; every other byte stays itself.
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr char AsciiUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Writes the last two decimal digits of `value` (0 or more) at `at` and `at + 1`, a leading
// zero kept: the fixed-width fields of a listing's and a log line's dates and times.
constexpr void PutTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace talmero
