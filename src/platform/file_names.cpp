// Name rules of the file layer: case folding, 8.3 names and the ~N rule,
// errno translation, FILETIME conversion.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "platform/file_internal.h"
#include "platform/paths.h"

namespace platform {

namespace detail {

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperName(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldUpper(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  return true;
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_GEN_FAILURE;
  }
}

bool LStat(const std::filesystem::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }
bool Stat(const std::filesystem::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

namespace {
constexpr std::uint64_t kEpochDifference = 11644473600ULL;  // seconds 1601 -> 1970
}

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  std::int64_t secs = static_cast<std::int64_t>(ts.tv_sec) + static_cast<std::int64_t>(kEpochDifference);
  if (secs < 0) return FILETIME{};
  std::uint64_t v = static_cast<std::uint64_t>(secs) * 10000000ULL +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

std::uint64_t FileTimeValue(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

struct timespec TimespecFromFileTime(const FILETIME& ft) {
  std::uint64_t v = FileTimeValue(ft);
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(v / 10000000ULL) -
                                  static_cast<std::int64_t>(kEpochDifference));
  ts.tv_nsec = static_cast<long>((v % 10000000ULL) * 100);
  return ts;
}

namespace {

bool IsForbidden83(unsigned char c) {
  return c < 0x20 || std::string_view("\"*+,/:;<=>?[\\]| ").find(static_cast<char>(c)) !=
                         std::string_view::npos;
}

// The upper-case base and extension a long name contributes to its 8.3 alias.
void AliasParts(const std::string& name, std::string& base, std::string& ext) {
  size_t last_dot = name.rfind('.');
  if (last_dot == 0) last_dot = std::string::npos;  // ".profile" has no extension
  base.clear();
  ext.clear();
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == ' ' || c == '.') continue;  // blanks and inner dots vanish
    if (std::string_view("+,;=[]").find(c) != std::string_view::npos) c = '_';
    if (last_dot != std::string::npos && i > last_dot)
      ext += FoldUpper(c);
    else
      base += FoldUpper(c);
  }
  if (ext.size() > 3) ext.resize(3);
}

std::string AliasWithNumber(const std::string& base, const std::string& ext, int n) {
  std::string tail = "~" + std::to_string(n);
  std::string out = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
  if (!ext.empty()) out += "." + ext;
  return out;
}

struct DirEntry {
  std::string name;
  std::uint64_t created;
};

constexpr const char* kShortName = "user.kovo.short";

// The alias recorded for `host` when it was made ("ALIAS|long name"), if it
// still belongs to that name.
std::optional<std::string> RecordedAlias(const std::filesystem::path& host, const std::string& name) {
  char buf[600];
  ssize_t n = ::getxattr(host.c_str(), kShortName, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  std::string v(buf, static_cast<size_t>(n));
  size_t bar = v.find('|');
  if (bar == std::string::npos || v.substr(bar + 1) != name) return std::nullopt;
  return v.substr(0, bar);
}

}  // namespace

std::map<std::string, std::string> ShortNamesOf(const std::filesystem::path& dir,
                                                const std::string& extra) {
  std::vector<DirEntry> needing;
  std::set<std::string> taken;  // upper-case 8.3 names in use
  std::map<std::string, std::string> recorded;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsValid83Name(name)) {
      taken.insert(UpperName(name));
      continue;
    }
    if (auto alias = RecordedAlias(it->path(), name); alias && taken.insert(*alias).second) {
      recorded[name] = *alias;
      continue;
    }
    struct stat st {};
    std::uint64_t created = 0;
    if (LStat(it->path(), st)) created = FileTimeValue(CreationTimeOf(it->path(), st));
    needing.push_back({name, created});
  }
  // Aliases are handed out in order of creation, as the file system did when
  // each entry was made; ties (same instant) go by name.
  std::sort(needing.begin(), needing.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.created != b.created ? a.created < b.created : a.name < b.name;
  });
  if (!extra.empty() && !IsValid83Name(extra) && !recorded.count(extra) &&
      std::none_of(needing.begin(), needing.end(), [&](auto& e) { return e.name == extra; }))
    needing.push_back({extra, ~std::uint64_t{0}});
  std::map<std::string, std::string> result = std::move(recorded);
  for (const DirEntry& e : needing) {
    std::string base, ext;
    AliasParts(e.name, base, ext);
    for (int n = 1;; ++n) {
      std::string alias = AliasWithNumber(base, ext, n);
      if (taken.insert(alias).second) {
        result[e.name] = alias;
        break;
      }
    }
  }
  return result;
}

void RecordShortName(const std::filesystem::path& host) {
  std::string name = host.filename().string();
  if (IsValid83Name(name)) return;
  auto names = ShortNamesOf(host.parent_path());
  auto it = names.find(name);
  if (it == names.end()) return;
  std::string value = it->second + "|" + name;
  // Without extended attributes the alias is derived each time instead.
  ::setxattr(host.c_str(), kShortName, value.data(), value.size(), 0);
}

}  // namespace detail

bool IsValid83Name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  size_t base_len = dot == std::string::npos ? name.size() : dot;
  size_t ext_len = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base_len < 1 || base_len > 8 || ext_len > 3) return false;
  if (dot != std::string::npos && ext_len == 0) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && detail::IsForbidden83(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

std::string ShortNameIn(const std::filesystem::path& host_dir, const std::string& long_name) {
  if (IsValid83Name(long_name)) return long_name;
  auto names = detail::ShortNamesOf(host_dir, long_name);
  auto it = names.find(long_name);
  return it == names.end() ? long_name : it->second;
}

}  // namespace platform
