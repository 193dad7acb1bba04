#include "names/dos_name.h"

#include <algorithm>

#include "system/ascii.h"

namespace talmero {
namespace {

constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";

bool IsNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > ' ' && byte != 0x7F && kForbidden.find(c) == std::string_view::npos;
}

bool IsNamePart(std::string_view part, size_t maxLength) {
  return !part.empty() && part.size() <= maxLength &&
         std::all_of(part.begin(), part.end(), IsNameCharacter);
}

// Fills `width` characters of `out` from `part`: "*" turns the rest into "?".
void AppendFcbPart(std::string_view part, size_t width, std::string& out) {
  size_t written = 0;
  for (char c : part) {
    if (written == width) break;
    if (c == '*') {
      out.append(width - written, '?');
      written = width;
      break;
    }
    out += AsciiUpper(c);
    ++written;
  }
  out.append(width - written, ' ');
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), AsciiUpper);
  return result;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), AsciiLower);
  return result;
}

bool IsDosName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsNamePart(name, 8);
  return IsNamePart(name.substr(0, dot), 8) && IsNamePart(name.substr(dot + 1), 3);
}

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

std::string FcbForm(std::string_view name) {
  if (name == "." || name == "..") {
    std::string dots(name);
    dots.resize(11, ' ');
    return dots;
  }
  std::string form;
  form.reserve(11);
  const size_t dot = name.find('.');
  AppendFcbPart(name.substr(0, dot), 8, form);
  AppendFcbPart(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1), 3, form);
  return form;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const std::string wanted = FcbForm(pattern);
  const std::string have = FcbForm(name);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

}  // namespace talmero
