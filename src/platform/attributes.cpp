// Windows attributes and creation times of host files: read-only is the owner
// write bit (for folders, which Windows never stops from taking new entries, it
// is kept with the others); hidden, system and archive live in the extended
// attribute user.kovo.attrib, the creation time in user.kovo.ctime. Where the
// file system has no user extended attributes (or the profile says
// [Machine] FileFacts=sidestore) both go to file_facts.ini in the machine root,
// keyed by device and inode so that a rename keeps them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"

namespace platform {

namespace detail {

namespace {

namespace fs = std::filesystem;

// Keeps Windows file facts that the host's mode bits cannot express, and answers the Win32
// attribute calls from them. ReadStoredFacts and WriteFact use extended attributes, or the side
// store when it is forced or the file system lacks them. AttributesOf and CreationTimeOf merge
// these facts with the stat data, and the two public calls add path translation and last-error
// codes. The side store is rewritten as a whole, so side_mutex must be held from load to save.
constexpr const char* kAttribName = "user.kovo.attrib";
constexpr const char* kCreationName = "user.kovo.ctime";
constexpr DWORD kStoredBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool SideStoreForced() {
  return UpperName(CurrentMachine().Setting("Machine", "FileFacts")) == "SIDESTORE";
}

bool NoXattr(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// --- the side store ---
std::mutex side_mutex;

struct SideRecord {
  std::string attrib, creation;  // decimal texts, "" when unset
};

fs::path SideFile() { return CurrentMachine().root() / "file_facts.ini"; }

// Gives a key such as 2049:131, or an empty text when stat fails. Hard links to one file share a
// key and thus their facts.
std::string SideKey(const fs::path& host) {
  struct stat st {};
  if (!Stat(host, st)) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::map<std::string, SideRecord> LoadSide() {
  std::map<std::string, SideRecord> out;
  std::ifstream in(SideFile());
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('='), semi = line.find(';');
    if (eq == std::string::npos || semi == std::string::npos || semi < eq) continue;
    out[line.substr(0, eq)] = {line.substr(eq + 1, semi - eq - 1), line.substr(semi + 1)};
  }
  return out;
}

// The rename replaces the old file in one step, so a reader does not meet a half-written one. The
// inner block closes the stream before that.
bool SaveSide(const std::map<std::string, SideRecord>& records) {
  fs::path tmp = SideFile().string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (auto& [k, r] : records) out << k << "=" << r.attrib << ";" << r.creation << "\n";
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, SideFile(), ec);
  return !ec;
}

// A null pointer leaves that field as it was, so setting attributes keeps a stored creation time.
// Without the lock, two threads could load the same old content and one change would be lost.
bool SideWrite(const fs::path& host, const std::string* attrib, const std::string* creation,
               DWORD* error) {
  std::lock_guard<std::mutex> lock(side_mutex);
  std::string key = SideKey(host);
  if (key.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  auto records = LoadSide();
  if (attrib) records[key].attrib = *attrib;
  if (creation) records[key].creation = *creation;
  if (!SaveSide(records)) {
    *error = ERROR_WRITE_FAULT;
    return false;
  }
  return true;
}

// Sets `unsupported` on failure alone, so the caller must start it at false. A file that merely
// lacks the attribute gives nullopt with it still false. The buffer is ample, as a 64-bit number
// has at most 20 digits.
std::optional<std::string> ReadXattr(const fs::path& host, const char* name, bool& unsupported) {
  char buf[64];
  ssize_t n = ::getxattr(host.c_str(), name, buf, sizeof buf - 1);
  if (n < 0) {
    unsupported = NoXattr(errno);
    return std::nullopt;
  }
  return std::string(buf, static_cast<size_t>(n));
}

bool WriteFact(const fs::path& host, const char* name, const std::string& value, bool is_attrib,
               DWORD* error) {
  if (!SideStoreForced()) {
    if (::setxattr(host.c_str(), name, value.data(), value.size(), 0) == 0) return true;
    // Other errors, such as a lack of permission, are reported and not diverted to the side store,
    // where ReadStoredFacts would not look for the value.
    if (!NoXattr(errno)) {
      *error = ErrorFromErrno(errno);
      return false;
    }
  }
  return SideWrite(host, is_attrib ? &value : nullptr, is_attrib ? nullptr : &value, error);
}

// Empty text or text with something after the digits counts as unset, so 32x gives nothing.
std::optional<std::uint64_t> ParseNumber(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s->c_str(), &end, 10);
  if (!end || *end) return std::nullopt;
  return v;
}

FILETIME FromValue(std::uint64_t v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

}  // namespace

StoredFacts ReadStoredFacts(const fs::path& host) {
  std::optional<std::string> attrib, creation;
  bool unsupported = false;
  if (!SideStoreForced()) {
    attrib = ReadXattr(host, kAttribName, unsupported);
    if (!unsupported) creation = ReadXattr(host, kCreationName, unsupported);
  }
  if (SideStoreForced() || unsupported) {
    std::lock_guard<std::mutex> lock(side_mutex);
    auto records = LoadSide();
    auto it = records.find(SideKey(host));
    if (it != records.end()) {
      attrib = it->second.attrib;
      creation = it->second.creation;
    }
  }
  StoredFacts facts;
  if (auto a = ParseNumber(attrib)) facts.attrib = static_cast<DWORD>(*a) & kStoredBits;
  if (auto c = ParseNumber(creation)) facts.creation = FromValue(*c);
  return facts;
}

bool WriteStoredAttrib(const fs::path& host, DWORD attrib, DWORD* error) {
  return WriteFact(host, kAttribName, std::to_string(attrib & kStoredBits), true, error);
}

bool WriteStoredCreation(const fs::path& host, const FILETIME& ft, DWORD* error) {
  return WriteFact(host, kCreationName, std::to_string(FileTimeValue(ft)), false, error);
}

// Must run while the file still exists, as SideKey needs its inode. Inode numbers are reused, so a
// record left behind could pass its facts to an unrelated new file. Extended attributes go with
// the file and need no such step.
void ForgetStoredFacts(const fs::path& host) {
  std::lock_guard<std::mutex> lock(side_mutex);
  std::error_code ec;
  if (!fs::exists(SideFile(), ec)) return;
  auto records = LoadSide();
  if (records.erase(SideKey(host))) SaveSide(records);
}

DWORD AttributesOf(const fs::path& host, const struct stat& st) {
  DWORD attrs = 0;
  StoredFacts facts = ReadStoredFacts(host);
  if (S_ISDIR(st.st_mode)) {
    attrs = FILE_ATTRIBUTE_DIRECTORY | facts.attrib.value_or(0);
  } else {
    // The mode decides read-only, so a stored bit is cleared first. Mode 0444 with nothing stored
    // gives 0x21, archive and read-only; a stored 0 on a writable file gives 0 and ends as
    // FILE_ATTRIBUTE_NORMAL.
    attrs = facts.attrib.value_or(FILE_ATTRIBUTE_ARCHIVE) & ~FILE_ATTRIBUTE_READONLY;
    if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  }
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

FILETIME CreationTimeOf(const fs::path& host, const struct stat& st) {
  if (auto c = ReadStoredFacts(host).creation) return *c;
  struct statx sx {};
  // statx can succeed without knowing the birth time, hence the mask test; the last write time
  // then stands in.
  if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts {};
    ts.tv_sec = sx.stx_btime.tv_sec;
    ts.tv_nsec = sx.stx_btime.tv_nsec;
    return FileTimeFromTimespec(ts);
  }
  return FileTimeFromTimespec(st.st_mtim);
}

void MarkArchive(const fs::path& host) {
  StoredFacts facts = ReadStoredFacts(host);
  // A file with nothing stored already reads as archive through AttributesOf, so no write is
  // needed.
  if (!facts.attrib || (*facts.attrib & FILE_ATTRIBUTE_ARCHIVE)) return;
  DWORD ignored = 0;
  WriteStoredAttrib(host, *facts.attrib | FILE_ATTRIBUTE_ARCHIVE, &ignored);
}

}  // namespace detail

DWORD GetFileAttributesA(const char* lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto tp = TranslatePath(lpFileName);
  if (!tp) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (!detail::Stat(tp->host, st)) {
    struct stat parent {};
    bool parent_dir = detail::Stat(tp->host.parent_path(), parent) && S_ISDIR(parent.st_mode);
    SetLastError(parent_dir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (!detail::IsFileOrFolder(st)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return detail::AttributesOf(tp->host, st);
}

BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes) {
  if (GetFileAttributesA(lpFileName) == INVALID_FILE_ATTRIBUTES) return 0;
  auto tp = TranslatePath(lpFileName);
  if (!tp) return 0;
  if (tp->read_only) {
    SetLastError(ERROR_WRITE_PROTECT);
    return 0;
  }
  struct stat st {};
  if (!detail::Stat(tp->host, st)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // Read-only is left out here and added for folders below; for a file the mode carries it.
  DWORD stored =
      dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  if (S_ISDIR(st.st_mode)) {
    stored |= dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  } else {
    mode_t mode = st.st_mode & 07777;
    // Read-only takes the write bit from owner, group and others, but clearing it gives back the
    // owner's alone: 0664 becomes 0444 and then 0644.
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                        : (mode | S_IWUSR);
    // An unchanged mode skips chmod, which would fail for a user who may write the file but does
    // not own it.
    if (mode != (st.st_mode & 07777) && ::chmod(tp->host.c_str(), mode) != 0) {
      SetLastError(detail::ErrorFromErrno(errno));
      return 0;
    }
  }
  DWORD error = 0;
  if (!detail::WriteStoredAttrib(tp->host, stored, &error)) {
    SetLastError(error);
    return 0;
  }
  return 1;
}

}  // namespace platform
