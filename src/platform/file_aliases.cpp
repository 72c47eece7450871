// 8.3 aliases by the ~N rule and the case-insensitive index of host folders.
//
// Each folder this process looks into keeps a view: its entries, their upper-
// case names and their aliases. The view is kept while the folder's stat is
// unchanged and the listing was taken well after the folder's last change
// (host time stamps move in clock ticks, so a change in the same tick as the
// listing would not show); otherwise the folder is listed again and only the
// entries that came or went since are looked at.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include "platform/file_internal.h"
#include "platform/paths.h"

namespace platform {

namespace detail {

namespace {

namespace fs = std::filesystem;

constexpr const char* kShortName = "user.kovo.short";
constexpr size_t kMaxFolders = 512;
// Host directory time stamps move in clock ticks (up to 10 ms); a listing
// taken this long after the last change cannot have missed one.
constexpr std::int64_t kSettledNs = 50'000'000;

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
  const std::string tail = std::string("~").append(std::to_string(n));
  std::string out = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
  if (!ext.empty()) out += "." + ext;
  return out;
}

// The alias recorded for `host` when this layer made it ("ALIAS|long name"),
// if it still belongs to that name.
std::optional<std::string> RecordedAlias(const fs::path& host, const std::string& name) {
  char buf[600];
  ssize_t n = ::getxattr(host.c_str(), kShortName, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  std::string v(buf, static_cast<size_t>(n));
  size_t bar = v.find('|');
  if (bar == std::string::npos || v.substr(bar + 1) != name) return std::nullopt;
  return v.substr(0, bar);
}

struct Folder {
  struct stat seen {};          // the folder's stat when the view was last brought up to date
  bool trusted = false;         // the view matches `seen` for certain
  std::set<std::string> names;  // every entry
  std::map<std::string, std::string> alias;     // entry -> alias, for entries that need one
  std::map<std::string, std::string> by_upper;  // upper-case name -> entry
  std::map<std::string, std::string> by_alias;  // alias -> entry
  std::set<std::string> taken;                  // upper-case 8.3 names in use
  // Per alias stem ("BASE|EXT"): every number below this one is taken, so a
  // search for a free one starts here (many similar names stay linear).
  std::map<std::string, int> low_water;

  std::string FirstFree(const std::string& name) {
    std::string base, ext;
    AliasParts(name, base, ext);
    int& n = low_water.try_emplace(base + "|" + ext, 1).first->second;
    for (;; ++n) {
      std::string a = AliasWithNumber(base, ext, n);
      if (!taken.count(a)) return a;
    }
  }
  void Assign(const std::string& name, const std::string& a) {
    alias[name] = a;
    by_alias[a] = name;
    taken.insert(a);
  }
  // A new entry: its own 8.3 name, the alias it was given when made, or the
  // first free one.
  void Add(const fs::path& dir, const std::string& name, bool look_for_record) {
    if (!names.insert(name).second) return;
    std::string upper = UpperName(name);
    by_upper.emplace(upper, name);
    if (IsValid83Name(name)) {
      taken.insert(upper);
      return;
    }
    if (look_for_record)
      if (auto a = RecordedAlias(dir / name, name); a && !taken.count(*a)) {
        Assign(name, *a);
        return;
      }
    Assign(name, FirstFree(name));
  }
  void Forget(const std::string& name) {
    std::string upper = UpperName(name);
    auto u = by_upper.find(upper);
    if (u != by_upper.end() && u->second == name) {
      by_upper.erase(u);
      for (const auto& other : names)  // another spelling of it, on a case-sensitive host
        if (other != name && UpperName(other) == upper) by_upper[upper] = other;
    }
    auto a = alias.find(name);
    if (a != alias.end()) {
      std::string base, ext;
      AliasParts(name, base, ext);
      low_water.erase(base + "|" + ext);  // its number is free again
      taken.erase(a->second);
      by_alias.erase(a->second);
      alias.erase(a);
    } else if (IsValid83Name(name)) {
      taken.erase(upper);
      low_water.clear();  // a literal name like PROGRA~3 may have held a number
    }
  }
};

std::mutex folders_mutex;
std::map<std::string, Folder> folders;  // by host path; guarded by folders_mutex

struct NewEntry {
  std::string name;
  std::uint64_t created;
};

bool SameStat(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_nlink == b.st_nlink && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::int64_t Ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Lists `dir` and brings `f` up to date with it.
void Relist(const fs::path& dir, Folder& f) {
  std::unordered_set<std::string> now;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        now.emplace(e->d_name);
    }
    ::closedir(d);
  }
  for (auto it = f.names.begin(); it != f.names.end();) {
    if (now.erase(*it)) {  // known already; what is left in `now` is new
      ++it;
      continue;
    }
    std::string gone = *it;
    it = f.names.erase(it);
    f.Forget(gone);
  }
  std::vector<NewEntry> needing;
  for (const std::string& name : now) {
    fs::path host = dir / name;
    if (IsValid83Name(name) || RecordedAlias(host, name)) {
      f.Add(dir, name, true);
      continue;
    }
    struct stat st {};
    std::uint64_t created = 0;
    if (LStat(host, st)) created = FileTimeValue(CreationTimeOf(host, st));
    needing.push_back({name, created});
  }
  // Aliases go out in order of creation, as the file system hands them out
  // when each entry is made; entries of the same instant go by name.
  std::sort(needing.begin(), needing.end(), [](const NewEntry& a, const NewEntry& b) {
    return a.created != b.created ? a.created < b.created : a.name < b.name;
  });
  for (const NewEntry& e : needing) f.Add(dir, e.name, false);
}

// The up-to-date view of `dir`. REQUIRES: folders_mutex held.
Folder& Refresh(const fs::path& dir) {
  if (folders.size() > kMaxFolders && !folders.count(dir.native())) folders.clear();
  Folder& f = folders[dir.native()];
  struct stat st {};
  bool ok = Stat(dir, st);
  if (ok && f.trusted && SameStat(st, f.seen)) return f;
  Relist(dir, f);
  f.seen = st;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  f.trusted = ok && Ns(now) - Ns(st.st_mtim) > kSettledNs && Ns(now) - Ns(st.st_ctim) > kSettledNs;
  return f;
}

}  // namespace

std::map<std::string, std::string> ShortNamesOf(const fs::path& dir) {
  std::lock_guard<std::mutex> lock(folders_mutex);
  return Refresh(dir).alias;
}

std::optional<std::string> EntryNamed(const fs::path& dir, const std::string& name) {
  std::lock_guard<std::mutex> lock(folders_mutex);
  Folder& f = Refresh(dir);
  std::string upper = UpperName(name);
  if (auto it = f.by_upper.find(upper); it != f.by_upper.end()) return it->second;
  if (auto it = f.by_alias.find(upper); it != f.by_alias.end()) return it->second;
  return std::nullopt;
}

void RecordShortName(const fs::path& host, const fs::path& renamed_from) {
  std::string name = host.filename().string();
  if (!renamed_from.empty()) {
    std::lock_guard<std::mutex> lock(folders_mutex);
    auto v = folders.find(renamed_from.parent_path().native());
    std::string old_name = renamed_from.filename().string();
    if (v != folders.end() && v->second.names.erase(old_name)) v->second.Forget(old_name);
  }
  if (IsValid83Name(name)) return;
  std::string value;
  {
    std::lock_guard<std::mutex> lock(folders_mutex);
    // The lookup that came before the change has just listed the folder, so
    // the new entry is added to that view rather than listing it again; the
    // view stays untrusted and is listed afresh at its next use.
    auto v = folders.find(host.parent_path().native());
    Folder& f = v != folders.end() ? v->second : Refresh(host.parent_path());
    f.Add(host.parent_path(), name, true);
    auto it = f.alias.find(name);
    if (it == f.alias.end()) return;
    value = it->second + "|" + name;
  }
  // Without extended attributes the alias is derived each time instead.
  ::setxattr(host.c_str(), kShortName, value.data(), value.size(), 0);
}

}  // namespace detail

std::string ShortNameIn(const std::filesystem::path& host_dir, const std::string& long_name) {
  if (IsValid83Name(long_name)) return long_name;
  std::lock_guard<std::mutex> lock(detail::folders_mutex);
  detail::Folder& f = detail::Refresh(host_dir);
  auto it = f.alias.find(long_name);
  return it != f.alias.end() ? it->second : f.FirstFree(long_name);
}

}  // namespace platform
