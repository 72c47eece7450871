#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/drives.h"
#include "platform/file_internal.h"
#include "platform/last_error.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;
constexpr size_t kMaxComponent = 255;

std::mutex cwd_mutex;
std::string current_dir = "C:\\";        // guarded by cwd_mutex
std::map<char, std::string> drive_dirs;  // each drive's own current directory

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSep(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (IsSep(c)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Applies ".", ".." (stopping at the root) and Windows' dropping of trailing
// dots and blanks to `parts`, appending to `out`.
void ApplyComponents(const std::vector<std::string>& parts, std::vector<std::string>& out) {
  for (std::string p : parts) {
    if (p != "." && p != "..") {
      // ".. " is ".." once its blank goes, so the dots are looked at afterwards.
      while (!p.empty() && p.back() == ' ') p.pop_back();
      if (p != "." && p != "..")
        while (!p.empty() && (p.back() == '.' || p.back() == ' ')) p.pop_back();
    }
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(p);
  }
}

std::string CurrentDirCopy() {
  std::lock_guard<std::mutex> lock(cwd_mutex);
  return current_dir;
}

// The current directory of drive `letter` for the "X:name" form.
std::string DriveDir(char letter) {
  std::lock_guard<std::mutex> lock(cwd_mutex);
  if (detail::FoldUpper(current_dir[0]) == letter) return current_dir;
  auto it = drive_dirs.find(letter);
  return it != drive_dirs.end() ? it->second : std::string(1, letter) + ":\\";
}

// Full-path expansion on the string alone. UNC and device forms come back
// normalised but still starting with "\\".
bool ExpandFullPath(const std::string& input, std::string& out, DWORD& error) {
  std::string s = input;
  std::replace(s.begin(), s.end(), '/', '\\');
  if (s.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (s.rfind("\\\\?\\", 0) == 0) {
    s = s.substr(4);
    if (detail::UpperName(s.substr(0, 4)) == "UNC\\") s = "\\\\" + s.substr(4);
    if (s.empty()) {  // "\\?\" alone names nothing
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
  }
  const bool trailing_sep = IsSep(s.back());
  std::vector<std::string> parts;
  std::string head;
  if (s.rfind("\\\\", 0) == 0) {
    auto comps = SplitComponents(s);
    head = "\\\\";
    for (size_t i = 0; i < comps.size() && i < 2; ++i) head += comps[i] + (i == 0 ? "\\" : "");
    std::vector<std::string> rest(comps.begin() + std::min<size_t>(2, comps.size()), comps.end());
    ApplyComponents(rest, parts);
    head += parts.empty() ? "" : "\\";
  } else {
    std::string base, rest;
    if (s.size() >= 2 && IsLetter(s[0]) && s[1] == ':') {
      char letter = detail::FoldUpper(s[0]);
      rest = s.substr(2);
      base = (!rest.empty() && IsSep(rest[0])) ? std::string(1, letter) + ":\\" : DriveDir(letter);
    } else if (IsSep(s[0])) {
      base = CurrentDirCopy().substr(0, 3);
      rest = s;
    } else {
      base = CurrentDirCopy();
      rest = s;
    }
    head = base.substr(0, 2) + "\\";
    ApplyComponents(SplitComponents(base.substr(2)), parts);
    ApplyComponents(SplitComponents(rest), parts);
  }
  out = head;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
  if (trailing_sep && !parts.empty()) out += "\\";
  return true;
}

bool IsUnder(const fs::path& p, const fs::path& root) {
  const std::string& ps = p.native();
  const std::string& rs = root.native();
  return ps == rs || (ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 &&
                      (rs.back() == '/' || ps[rs.size()] == '/'));
}

// Resolves the symbolic links along root/names as the host will, tolerating
// components that do not exist yet. 0 and the final location, or the error.
DWORD ResolveLinks(const fs::path& root, const std::vector<std::string>& names,
                   fs::path& resolved) {
  resolved = root;
  std::vector<std::string> todo(names.rbegin(), names.rend());
  int hops = 0;
  while (!todo.empty()) {
    std::string name = todo.back();
    todo.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    fs::path candidate = resolved / name;
    struct stat st {};
    if (!detail::LStat(candidate, st) || !S_ISLNK(st.st_mode)) {
      resolved = candidate;
      continue;
    }
    if (++hops > kMaxLinkHops) return ERROR_CANT_RESOLVE_FILENAME;
    std::error_code ec;
    fs::path target = fs::read_symlink(candidate, ec);
    if (ec) return ERROR_ACCESS_DENIED;
    if (target.is_absolute()) resolved = "/";
    std::vector<std::string> parts;
    for (const auto& part : target) {
      if (part == "/") continue;
      parts.push_back(part.string());
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
  }
  return 0;
}

// The resolved host folder of a drive root; drive folders stay put during a
// run, so each is resolved once.
std::optional<fs::path> CanonicalRoot(const fs::path& root) {
  static std::mutex roots_mutex;
  static std::map<std::string, fs::path> roots;
  std::lock_guard<std::mutex> lock(roots_mutex);
  if (auto it = roots.find(root.native()); it != roots.end()) return it->second;
  std::error_code ec;
  fs::path resolved = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  return roots[root.native()] = resolved;
}

// Folders resolved before, by drive root and spelling. An install puts many
// files into one folder, and walking the path again for each costs a host call
// per component. Only folders whose every component was found under its own
// spelling and none of which is a link are kept, so a hit gives what a fresh
// walk would give; one stat of the folder (same device and inode) confirms it
// still stands there, which also catches another process's renames and
// removals on the way. This process's own folder renames and removals clear
// the lot (ForgetKnownFolders).
struct KnownFolder {
  std::string host;  // a plain string: a path object keeps a list of its components
  dev_t dev = 0;
  ino_t ino = 0;
};
constexpr size_t kMaxKnownFolders = 4096;
std::mutex known_mutex;
std::unordered_map<std::string, KnownFolder> known_folders;  // guarded by known_mutex

std::string KnownFolderKey(const fs::path& root, const std::vector<std::string>& comps,
                           size_t count) {
  std::string key = root.native();
  for (size_t i = 0; i < count; ++i) key.append(1, '\\').append(comps[i]);
  return key;
}

std::optional<fs::path> LookUpKnownFolder(const std::string& key) {
  KnownFolder known;
  {
    std::lock_guard<std::mutex> lock(known_mutex);
    auto it = known_folders.find(key);
    if (it == known_folders.end()) return std::nullopt;
    known = it->second;
  }
  struct stat st {};
  if (::stat(known.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == known.dev &&
      st.st_ino == known.ino)
    return fs::path(std::move(known.host));
  std::lock_guard<std::mutex> lock(known_mutex);
  known_folders.erase(key);
  return std::nullopt;
}

void RememberFolder(const std::string& key, const fs::path& host, const struct stat& st) {
  std::lock_guard<std::mutex> lock(known_mutex);
  if (known_folders.size() >= kMaxKnownFolders) known_folders.clear();
  known_folders[key] = {host.native(), st.st_dev, st.st_ino};
}

bool ValidName(const std::string& full, DWORD& error) {
  if (full.size() >= MAX_PATH) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  for (size_t i = 2; i < full.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(full[i]);
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) {
      error = ERROR_INVALID_NAME;
      return false;
    }
  }
  return true;
}

DWORD CopyOut(const std::string& s, char* buf, DWORD size) {
  if (!buf || s.size() + 1 > size) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

// Translates and requires the path to exist; sets the Windows error otherwise.
std::optional<TranslatedPath> TranslateExisting(const char* path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto tp = TranslatePath(path);
  if (!tp) return std::nullopt;
  if (!tp->exists) {
    struct stat st {};
    bool parent = detail::Stat(tp->host.parent_path(), st) && S_ISDIR(st.st_mode);
    SetLastError(parent ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return tp;
}

}  // namespace

std::optional<TranslatedPath> TranslatePath(const std::string& windows_path) {
  std::string full;
  DWORD error = 0;
  if (!ExpandFullPath(windows_path, full, error)) {
    SetLastError(error);
    return std::nullopt;
  }
  if (full.rfind("\\\\", 0) == 0) {
    SetLastError(ERROR_BAD_NETPATH);
    return std::nullopt;
  }
  if (!ValidName(full, error)) {
    SetLastError(error);
    return std::nullopt;
  }
  std::vector<std::string> comps = SplitComponents(full.substr(2));
  for (const auto& c : comps)
    if (c.size() > kMaxComponent) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return std::nullopt;
    }
  auto drive = FindDrive(full[0]);
  if (!drive) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  auto canonical_root = CanonicalRoot(drive->host_root);
  if (!canonical_root) {
    SetLastError(drive->letter == 'C' ? ERROR_PATH_NOT_FOUND : ERROR_NOT_READY);
    return std::nullopt;
  }
  const fs::path& root = *canonical_root;
  TranslatedPath tp;
  tp.drive = drive->letter;
  tp.read_only = drive->read_only;
  tp.windows = std::string(1, drive->letter) + ":";
  fs::path host = root;
  std::vector<std::string> names;
  bool walking = true;    // every component so far exists as a folder
  bool any_link = false;  // a symbolic link lies on the way
  bool exact = true;      // every component so far was found under its own spelling
  tp.exists = true;
  size_t first = 0;
  const size_t folder_count = comps.empty() ? 0 : comps.size() - 1;
  const std::string folder_key = KnownFolderKey(root, comps, folder_count);
  if (folder_count > 0)
    if (auto known = LookUpKnownFolder(folder_key)) {
      host = *known;
      names.assign(comps.begin(), comps.begin() + static_cast<std::ptrdiff_t>(folder_count));
      for (size_t i = 0; i < folder_count; ++i) tp.windows.append("\\").append(comps[i]);
      first = folder_count;
    }
  for (size_t i = first; i < comps.size(); ++i) {
    const std::string& c = comps[i];
    // The entry itself, else one that matches but for letter case or by its alias.
    std::string name = c;
    struct stat st {};
    bool found = false;
    if (walking) {
      found = detail::LStat(host / c, st);
      if (!found) {
        exact = false;
        if (auto entry = detail::EntryNamed(host, c)) {
          name = *entry;
          found = detail::LStat(host / name, st);
        }
      }
    }
    host /= name;
    names.push_back(name);
    tp.windows += "\\" + name;
    tp.exists = found;
    if (found && S_ISLNK(st.st_mode)) {
      any_link = true;
      struct stat target {};
      walking = detail::Stat(host, target) && S_ISDIR(target.st_mode);
    } else {
      walking = found && S_ISDIR(st.st_mode);
    }
    if (i + 1 == folder_count && walking && exact && !any_link)
      RememberFolder(folder_key, host, st);
  }
  if (comps.empty()) tp.windows += "\\";
  // Without links the host path is plain names below the root; with one, it
  // must still end up inside the drive once the host has followed it.
  if (any_link) {
    fs::path resolved;
    if (DWORD e = ResolveLinks(root, names, resolved)) {
      SetLastError(e);
      return std::nullopt;
    }
    if (!IsUnder(resolved, root)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
  }
  tp.host = host;
  return tp;
}

std::optional<fs::path> HostPath(const std::string& windows_path) {
  auto tp = TranslatePath(windows_path);
  if (!tp) return std::nullopt;
  return tp->host;
}

std::string WindowsPathOfHost(const fs::path& host) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(host, ec), ec);
  if (ec) return "";
  std::string best;
  size_t best_len = 0;
  for (const DriveInfo& d : ListDrives()) {
    fs::path root = fs::canonical(d.host_root, ec);
    if (ec || !IsUnder(p, root) || root.native().size() < best_len) continue;
    best_len = root.native().size();
    std::string rel = p.native().substr(root.native().size());
    std::replace(rel.begin(), rel.end(), '/', '\\');
    if (rel.empty() || rel[0] != '\\') rel.insert(rel.begin(), '\\');
    best = std::string(1, d.letter) + ":" + rel;
  }
  return best;
}

DWORD GetFullPathNameA(const char* lpFileName, DWORD nBufferLength, char* lpBuffer,
                       char** lpFilePart) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full;
  DWORD error = 0;
  if (!ExpandFullPath(lpFileName, full, error)) {
    SetLastError(error);
    return 0;
  }
  DWORD n = CopyOut(full, lpBuffer, nBufferLength);
  if (lpFilePart && n == full.size()) {
    size_t slash = full.rfind('\\');
    *lpFilePart =
        (slash == std::string::npos || slash + 1 == full.size()) ? nullptr : lpBuffer + slash + 1;
  }
  return n;
}

std::string GetFullPathName(const std::string& path) {
  std::string full;
  DWORD error = 0;
  if (!ExpandFullPath(path, full, error)) {
    SetLastError(error);
    return "";
  }
  return full;
}

DWORD GetShortPathNameA(const char* lpszLongPath, char* lpszShortPath, DWORD cchBuffer) {
  auto tp = TranslateExisting(lpszLongPath);
  if (!tp) return 0;
  auto comps = SplitComponents(tp->windows.substr(2));
  fs::path dir = tp->host;
  for (size_t i = 0; i < comps.size(); ++i) dir = dir.parent_path();
  std::string out = tp->windows.substr(0, 2);
  for (const auto& c : comps) {
    out.append("\\").append(ShortNameIn(dir, c));
    dir /= c;
  }
  if (comps.empty()) out += "\\";
  return CopyOut(out, lpszShortPath, cchBuffer);
}

DWORD GetLongPathNameA(const char* lpszShortPath, char* lpszLongPath, DWORD cchBuffer) {
  auto tp = TranslateExisting(lpszShortPath);
  if (!tp) return 0;
  return CopyOut(tp->windows, lpszLongPath, cchBuffer);
}

namespace detail {
void ForgetKnownFolders() {
  std::lock_guard<std::mutex> lock(known_mutex);
  known_folders.clear();
}

void ResetCurrentDirectories() {
  std::lock_guard<std::mutex> lock(cwd_mutex);
  current_dir = "C:\\";
  drive_dirs.clear();
}
}  // namespace detail

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
  return CopyOut(CurrentDirCopy(), lpBuffer, nBufferLength);
}

std::string GetCurrentDirectory() { return CurrentDirCopy(); }

BOOL SetCurrentDirectoryA(const char* lpPathName) {
  auto tp = TranslateExisting(lpPathName);
  if (!tp) return 0;
  struct stat st {};
  if (!detail::Stat(tp->host, st) || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::lock_guard<std::mutex> lock(cwd_mutex);
  current_dir = tp->windows;
  drive_dirs[tp->drive] = tp->windows;
  return 1;
}

}  // namespace platform
