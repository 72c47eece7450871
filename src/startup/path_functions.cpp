/*
 * Works on paths and other text as plain byte strings, returning changed copies except in the two
 * routines that edit their argument. The trailing-backslash helpers rest on one scan from the
 * front, because a DBCS trail byte can have the same value as a backslash and the last byte alone
 * would not tell them apart.
 */
#include "startup/path_functions.h"

#include <cctype>

namespace setup {

namespace {
// The machine runs Windows with the Western code page (1252), which has no
// lead bytes; the set stays empty unless the platform reports others.
const TLeadByteSet kSystemLeadBytes{};
}  // namespace

const TLeadByteSet& SystemLeadBytes() { return kSystemLeadBytes; }

const TLeadByteSet* ConstLeadBytes = &kSystemLeadBytes;

int PathLastCharIndex(const std::string& s) {
  const TLeadByteSet& lead = SystemLeadBytes();
  int last = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    last = static_cast<int>(i);
    // A trail byte is stepped over while `last` stays on its lead byte; a lead byte that ends the
    // text counts as a character of its own.
    if (InLeadByteSet(lead, static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ++i;
  }
  return last;
}

bool HasTrailingBackslash(const std::string& s) {
  int i = PathLastCharIndex(s);
  return i >= 0 && s[static_cast<std::size_t>(i)] == '\\';
}

std::string AddBackslash(const std::string& s) {
  if (!s.empty() && !HasTrailingBackslash(s)) return s + '\\';
  return s;
}

std::string RemoveBackslash(const std::string& s) {
  if (HasTrailingBackslash(s)) return s.substr(0, s.size() - 1);
  return s;
}

std::string RemoveBackslashUnlessRoot(const std::string& s) {
  if (s.size() >= 2 && HasTrailingBackslash(s)) {
    // Looks at the character before the trailing backslash: "C:\" finds ":" and stays whole, while
    // "C:\x\" becomes "C:\x". The length test above keeps a lone "\" as well.
    int prev = PathLastCharIndex(s.substr(0, s.size() - 1));
    if (prev < 0 || s[static_cast<std::size_t>(prev)] != ':') return s.substr(0, s.size() - 1);
  }
  return s;
}

std::string AddQuotes(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string r = s.substr(b, e - b);
  if (r.find(' ') != std::string::npos && !(r.size() >= 2 && r.front() == '"' && r.back() == '"'))
    r = '"' + r + '"';
  return r;
}

std::string RemoveQuotes(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == '"') ++b;
  while (e > b && s[e - 1] == '"') --e;
  return s.substr(b, e - b);
}

std::string AddPeriod(const std::string& s) {
  // Compares byte values: letters and digits lie above "." and get a period, while a text ending
  // in ".", "!" or ")" stays as it is.
  if (!s.empty() && static_cast<unsigned char>(s.back()) > '.') return s + '.';
  return s;
}

void StringChange(std::string& s, const std::string& from, const std::string& to) {
  // An empty pattern would match at each position and the loop would never end.
  if (from.empty()) return;
  std::size_t p = 0;
  while (p + from.size() <= s.size()) {
    if (s.compare(p, from.size(), from) == 0) {
      s.replace(p, from.size(), to);
      p += to.size();
    } else {
      ++p;
    }
  }
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool ConvertPercentStr(std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size()) return false;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%41" gives 4 * 16 + 1 = 65, "A". Three bytes shrink to one and the loop moves past it, so a
    // "%" decoded from "%25" does not start a new sequence.
    s.replace(i, 3, 1, static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::string PathExtractPath(const std::string& s) {
  const TLeadByteSet& lead = SystemLeadBytes();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (InLeadByteSet(lead, static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (s[i] == '\\' || s[i] == ':') end = i + 1;
  }
  return s.substr(0, end);
}

std::string PathExtractName(const std::string& s) { return s.substr(PathExtractPath(s).size()); }

std::string PathExtractDrive(const std::string& s) {
  if (s.size() >= 2 && s[1] == ':') return s.substr(0, 2);
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    std::size_t server_end = s.find('\\', 2);
    // A server name without a share has no shorter drive part, so the whole text is returned.
    if (server_end == std::string::npos) return s;
    std::size_t share_end = s.find('\\', server_end + 1);
    return share_end == std::string::npos ? s : s.substr(0, share_end);
  }
  return "";
}

bool SameTextAnsi(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string UpperCaseAnsi(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace setup
