#include "names/dos_name.h"

#include <algorithm>

#include "names/ascii.h"

namespace talmero {
namespace {

constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";

// What each byte is in a name: one look-up a byte.
enum class InName : std::uint8_t { kForbidden, kAllowed, kSmallLetter, kDot };
constexpr std::array<InName, 256> kInName = [] {
  std::array<InName, 256> kinds{};
  for (int byte = ' ' + 1; byte < 256; ++byte) {
    kinds[byte] = byte != 0x7F ? InName::kAllowed : InName::kForbidden;
  }
  for (char c : kForbidden) kinds[static_cast<unsigned char>(c)] = InName::kForbidden;
  for (char c = 'a'; c <= 'z'; ++c) kinds[static_cast<unsigned char>(c)] = InName::kSmallLetter;
  kinds['.'] = InName::kDot;
  return kinds;
}();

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

DosNameCase CaseOfDosName(std::string_view name) {
  size_t dot = std::string_view::npos;
  bool smallLetters = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const InName kind = kInName[static_cast<unsigned char>(name[i])];
    if (kind == InName::kAllowed) continue;
    if (kind == InName::kSmallLetter) {
      smallLetters = true;
      continue;
    }
    // Else a dot, the first, or no DOS name.
    if (kind != InName::kDot || dot != std::string_view::npos) return DosNameCase::kNoDosName;
    dot = i;
  }
  const size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  const bool valid = dot == std::string_view::npos
                         ? !name.empty() && name.size() <= 8
                         : dot >= 1 && dot <= 8 && extension >= 1 && extension <= 3;
  if (!valid) return DosNameCase::kNoDosName;
  return smallLetters ? DosNameCase::kSmallLetters : DosNameCase::kCapitals;
}

bool IsDosName(std::string_view name) { return CaseOfDosName(name) != DosNameCase::kNoDosName; }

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

DosPattern::DosPattern(std::string_view pattern) {
  const std::string form = FcbForm(pattern);
  std::copy(form.begin(), form.end(), form_.begin());
  const auto fixed = [](char c) { return c != '?'; };
  firstFixed_ =
      static_cast<size_t>(std::find_if(form_.begin(), form_.end(), fixed) - form_.begin());
  endFixed_ = form_.size() - static_cast<size_t>(std::find_if(form_.rbegin(), form_.rend(), fixed) -
                                                 form_.rbegin());
  if (endFixed_ < firstFixed_) endFixed_ = firstFixed_;
}

bool DosPattern::Matches(std::string_view name) const {
  if (firstFixed_ == endFixed_) return true;  // every column "?"
  // The part before the dot and the extension behind it, as FcbForm cuts a name: a DOS name
  // has one dot at most, found soonest from its end. "." and ".." stay whole.
  const size_t dot = name == "." || name == ".." ? name.size() : name.rfind('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot < name.size() ? name.substr(dot + 1) : "";
  return PartMatches(base, 0, kBase) && PartMatches(extension, kBase, form_.size());
}

bool DosPattern::PartMatches(std::string_view part, size_t first, size_t end) const {
  for (size_t i = std::max(first, firstFixed_); i < std::min(end, endFixed_); ++i) {
    const size_t at = i - first;
    const char have = at < part.size() ? AsciiUpper(part[at]) : ' ';
    if (form_[i] != '?' && form_[i] != have) return false;
  }
  return true;
}

}  // namespace talmero
