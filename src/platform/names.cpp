/*
 * Folds case byte by byte, independent of the locale, so multibyte UTF-8 sequences stay intact.
 */
#include "platform/names.h"

namespace platform {

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperName(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldUpper(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Folding keeps lengths, so differing sizes settle it; b[i] below stays in range.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  return true;
}

}  // namespace platform
