// FindFirstFileA / FindNextFileA and the Windows wildcard rules.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The DOS forms Windows turns a search pattern into before matching.
constexpr char kDosStar = '<';  // '*' before a dot: anything up to the name's last dot
// These three markers are characters that FindFirstFileA refuses in a search pattern, so there a
// typed character is never mistaken for one.
constexpr char kDosQm = '>';    // '?': one character, or nothing at a dot or the end
constexpr char kDosDot = '"';   // a dot before '?', '*' or the end: a dot, or nothing at the end

// Looks one character ahead, so each character maps to exactly one. "*.*" becomes '<', '"', '*':
// for "README" the '<' takes the whole name, the '"' matches nothing at the end and the '*' takes
// the empty rest, which is how a name without a dot matches.
std::string DosPattern(const std::string& pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '?')
      out += kDosQm;
    else if (c == '*' && next == '.')
      out += kDosStar;
    else if (c == '.' && (next == '?' || next == '*' || next == '\0'))
      out += kDosDot;
    else
      out += c;
  }
  return out;
}

// Tells whether the pattern from pi on matches the whole rest of the name from ni on. Each call
// moves pi by one, so the depth is bounded by the pattern length. The memo holds -1 for not tried,
// 0 for no and 1 for yes; without it, several stars would try the same pairs again and again.
bool MatchFrom(const std::string& p, size_t pi, const std::string& n, size_t ni, size_t last_dot,
               std::vector<signed char>& memo) {
  signed char& m = memo[pi * (n.size() + 1) + ni];
  if (m >= 0) return m;
  bool r = false;
  if (pi == p.size()) {
    r = ni == n.size();
  } else {
    char c = p[pi];
    if (c == '*') {
      for (size_t j = ni; j <= n.size() && !r; ++j) r = MatchFrom(p, pi + 1, n, j, last_dot, memo);
    } else if (c == kDosStar) {
      // May not swallow the last dot of the name.
      size_t limit = (last_dot != std::string::npos && last_dot >= ni) ? last_dot : n.size();
      // For "*.txt" and "a.b.txt" the limit is 3, so the star can take "a.b" and leave ".txt" to
      // the literal characters. Past the last dot, or without one, it may run to the end.
      for (size_t j = ni; j <= limit && !r; ++j) r = MatchFrom(p, pi + 1, n, j, last_dot, memo);
    } else if (c == kDosQm) {
      // "a?.txt" matches "a.txt" because the '?' takes nothing in front of the dot.
      if (ni == n.size() || n[ni] == '.')
        r = MatchFrom(p, pi + 1, n, ni, last_dot, memo);
      else
        r = MatchFrom(p, pi + 1, n, ni + 1, last_dot, memo);
    } else if (c == kDosDot) {
      if (ni == n.size())
        r = MatchFrom(p, pi + 1, n, ni, last_dot, memo);
      else if (n[ni] == '.')
        r = MatchFrom(p, pi + 1, n, ni + 1, last_dot, memo);
    } else {
      // The length test must come first, as ni may equal n.size() here.
      r = ni < n.size() && detail::FoldUpper(c) == detail::FoldUpper(n[ni]) &&
          MatchFrom(p, pi + 1, n, ni + 1, last_dot, memo);
    }
  }
  m = r ? 1 : 0;
  return r;
}

// The memo needs one row and one column more than the lengths, for the positions just past both
// ends.
bool MatchDos(const std::string& dos, const std::string& name) {
  std::vector<signed char> memo((dos.size() + 1) * (name.size() + 1), -1);
  return MatchFrom(dos, 0, name, 0, name.rfind('.'), memo);
}

// A search in progress: the full list of matches taken at the start, and the index of the entry
// FindNextFileA gives next.
class FindObject : public KernelObject {
 public:
  std::vector<WIN32_FIND_DATAA> results;
  size_t next = 0;
};

// Returns false when the entry cannot be read, for example because it has gone since the listing,
// or when the name and its terminator do not fit cFileName. Callers then leave the entry out.
bool FillData(const fs::path& host, const std::string& name, const std::string& alias,
              WIN32_FIND_DATAA& d) {
  struct stat st {};
  if (!detail::Stat(host, st) || name.size() >= MAX_PATH) return false;
  d = WIN32_FIND_DATAA{};
  d.dwFileAttributes = detail::AttributesOf(host, st);
  d.ftCreationTime = detail::CreationTimeOf(host, st);
  d.ftLastAccessTime = detail::FileTimeFromTimespec(st.st_atim);
  d.ftLastWriteTime = detail::FileTimeFromTimespec(st.st_mtim);
  // Directories keep the size 0 from the reset above. A file of 5 GiB (0x140000000) gives high 1
  // and low 0x40000000.
  if (!S_ISDIR(st.st_mode)) {
    auto size = static_cast<std::uint64_t>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  }
  std::memcpy(d.cFileName, name.c_str(), name.size() + 1);
  if (!alias.empty() && alias.size() < sizeof d.cAlternateFileName)
    std::memcpy(d.cAlternateFileName, alias.c_str(), alias.size() + 1);
  return true;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  return MatchDos(DosPattern(pattern), name);
}

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string spec = lpFileName;
  size_t cut = spec.find_last_of("\\/");
  // "C:*.txt" has no slash, so the colon ends the folder part.
  if (cut == std::string::npos && spec.size() >= 2 && spec[1] == ':') cut = 1;
  std::string dir = cut == std::string::npos ? "." : spec.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  // "C:" alone would not say which folder is meant; "C:." names the current folder of that drive.
  // "C:\*.txt" is cut at index 2 and does not come here.
  if (cut == 1 && spec[1] == ':') dir = spec.substr(0, 2) + ".";
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and count
  // as control characters.
  for (unsigned char c : pattern)
    if (c < 0x20 || std::strchr("<>|\":", c)) {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
  auto tp = TranslatePath(dir);
  if (!tp) return INVALID_HANDLE_VALUE;
  struct stat st {};
  if (!detail::Stat(tp->host, st) || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string dos = DosPattern(pattern);
  auto found = std::make_unique<FindObject>();
  WIN32_FIND_DATAA data;
  // A drive root such as "C:\" is three characters long and has no "." and ".." entries. Elsewhere
  // both must still match the pattern, so "*.txt" lists neither.
  if (tp->windows.size() > 3) {
    if (MatchDos(dos, ".") && FillData(tp->host, ".", "", data)) found->results.push_back(data);
    if (MatchDos(dos, "..") && FillData(tp->host.parent_path(), "..", "", data))
      found->results.push_back(data);
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(tp->host, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  // NTFS lists a folder in upper-case name order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // The host can hold both "a" and "A". Their upper-case forms are equal, so the raw names
    // decide and the order stays fixed.
    std::string ua = detail::UpperName(a), ub = detail::UpperName(b);
    return ua != ub ? ua < ub : a < b;
  });
  auto aliases = detail::ShortNamesOf(tp->host);
  for (const std::string& name : names) {
    if (name.find('\\') != std::string::npos) continue;  // not expressible as a Windows name
    auto a = aliases.find(name);
    std::string alias = a == aliases.end() ? "" : a->second;
    // An entry is listed once even if both its names match. FillData gets the long name in either
    // case.
    if (!MatchDos(dos, name) && (alias.empty() || !MatchDos(dos, alias))) continue;
    if (FillData(tp->host / name, name, alias, data)) found->results.push_back(data);
  }
  if (found->results.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = found->results[0];
  // Entry 0 has just been handed out, so FindNextFileA goes on from 1.
  found->next = 1;
  return AddHandle(std::move(found));
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  auto* f = HandleAs<FindObject>(hFindFile);
  if (!f) return 0;
  if (f->next >= f->results.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return 0;
  }
  // A null pointer skips the entry, since the index moves on regardless.
  if (lpFindFileData) *lpFindFileData = f->results[f->next];
  ++f->next;
  return 1;
}

// The type check comes first so that a handle of another kind is not closed through this call.
BOOL FindClose(HANDLE hFindFile) {
  if (!HandleAs<FindObject>(hFindFile)) return 0;
  return CloseHandle(hFindFile);
}

}  // namespace platform
