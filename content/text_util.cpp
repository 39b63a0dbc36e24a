/*
 * Compares, searches and edits text byte by byte without using the locale. LowerAscii holds the
 * case rule, EqualNoCase applies it and PosNoCase tries EqualNoCase at each offset.
 */
#include "content/text_util.h"

namespace tovrin {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

size_t PosNoCase(std::string_view part, std::string_view text) {
  if (part.empty() || part.size() > text.size()) return 0;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    // "ini" in "Set.INI" matches at offset 4 and gives 5, which leaves 0 free for "absent".
    if (EqualNoCase(text.substr(i, part.size()), part)) return i + 1;
  }
  return 0;
}

std::string RemoveChars(std::string_view text, std::string_view characters) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (characters.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // The search resumes behind the match, so inserted text is not searched again: "aaa" with "aa"
  // to "a" gives "aa". An empty `from` would match without advancing and loop forever.
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string_view FileNamePart(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace tovrin
