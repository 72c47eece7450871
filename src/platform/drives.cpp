/*
 * Works out which drives the simulated machine has, which host folder backs each, and how much
 * space each reports. A letter is looked up in the machine's "Drives" settings first, then among
 * source folders mapped at run time, and the Win32-style queries start from that lookup. A free
 * figure from the settings shrinks by the growth since a stored baseline; without one the host's
 * figure is used. The shared maps are guarded by drives_mutex, which is not recursive: FindDrive
 * takes it, so callers finish that lookup before locking, while functions ending in Locked expect
 * it held.
 */
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kBytesPerSector = 512;
constexpr DWORD kSectorsPerCluster = 8;
// Passed to the programs this process starts, so they see the source drive too.
constexpr const char* kSourceDriveVariable = "KOVO_SOURCE_DRIVE";

std::mutex drives_mutex;
std::map<char, fs::path> source_drives;  // guarded by drives_mutex
// Guarded by drives_mutex as well. Once true, the environment is not consulted again in this
// process.
bool source_env_read = false;

char UpperLetter(char c) { return detail::FoldUpper(c); }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Fields are trimmed and empty ones in the middle kept, because callers go by position: "FIXED,
// ,100" gives "FIXED", "" and "100". An empty string gives no fields at all.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, ',')) {
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    out.push_back(b == std::string::npos ? "" : item.substr(b, e - b + 1));
  }
  return out;
}

// Zero stands for "not given", and callers then fall back to the host's figure. Text after the
// digits voids the number: "500" gives 500, "500MB" gives 0.
std::uint64_t ParseBytes(const std::string& s) {
  if (s.empty()) return 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  return (end && *end == 0) ? v : 0;
}

UINT ParseType(const std::string& s) {
  std::string t = detail::UpperName(s);
  if (t == "REMOVABLE") return DRIVE_REMOVABLE;
  if (t == "CDROM" || t == "CD-ROM" || t == "CD") return DRIVE_CDROM;
  if (t == "REMOTE" || t == "NETWORK") return DRIVE_REMOTE;
  if (t == "RAMDISK") return DRIVE_RAMDISK;
  return DRIVE_FIXED;
}

// Accepts one mapping of the form "D=/mnt/cd": a letter, '=' and an absolute host path. The tests
// run left to right, so a short string fails at its NUL before a later character is read. Skipping
// two characters keeps the leading '/' in the path.
void ReadSourceEnvLocked() {
  if (source_env_read) return;
  source_env_read = true;
  const char* v = std::getenv(kSourceDriveVariable);
  if (v && IsLetter(v[0]) && v[1] == '=' && v[2] == '/') source_drives[UpperLetter(v[0])] = v + 2;
}

// Builds a drive from its settings line, whose fields are type, capacity, free bytes, folder and
// label. For D, "CDROM,,,,GAMES" gives a read-only drive labelled GAMES in drives/d under the
// machine root. Drive C exists even without a line; other letters need one.
std::optional<DriveInfo> ProfileDrive(const Machine& m, char letter) {
  std::string key(1, letter);
  std::string value = m.Setting("Drives", key);
  if (value.empty() && letter != 'C') return std::nullopt;
  DriveInfo d;
  d.letter = letter;
  auto f = SplitComma(value);
  if (f.size() > 0 && !f[0].empty()) d.type = ParseType(f[0]);
  if (f.size() > 1) d.capacity = ParseBytes(f[1]);
  if (f.size() > 2) d.free = ParseBytes(f[2]);
  // The arithmetic needs an upper-case letter, which FindDrive and MapSourceFolder supply.
  fs::path folder = fs::path("drives") / std::string(1, static_cast<char>(letter - 'A' + 'a'));
  if (f.size() > 3 && !f[3].empty()) folder = f[3];
  d.host_root = folder.is_absolute() ? folder : m.root() / folder;
  if (f.size() > 4) d.label = f[4];
  d.read_only = d.type == DRIVE_CDROM;
  return d;
}

// Which drive a root string names: "C:\", "C:", a longer path on the drive, or
// null for the current drive.
std::optional<char> DriveOfRoot(const char* root, bool any_path) {
  std::string r = root ? root : "";
  if (r.empty()) {
    std::string cur = GetCurrentDirectory();
    // A drive letter and its colon need two characters; with less there is no current drive to
    // name.
    if (cur.size() < 2) return std::nullopt;
    return UpperLetter(cur[0]);
  }
  // Resolving first lets a relative path count when any path is allowed. Otherwise only the bare
  // "C:" and "C:\" forms pass, and "C:\DIR" is refused.
  if (any_path) r = GetFullPathName(r);
  if (r.size() >= 2 && IsLetter(r[0]) && r[1] == ':' &&
      (any_path || r.size() == 2 || (r.size() == 3 && (r[2] == '\\' || r[2] == '/'))))
    return UpperLetter(r[0]);
  return std::nullopt;
}

// --- free space accounting ---

struct Usage {
  std::string setting;        // the profile line the baseline belongs to
  std::int64_t baseline = 0;  // bytes on the drive when the free figure was set
  std::int64_t used = 0;      // bytes on the drive now
};
std::map<std::string, Usage> usage;  // by machine root + letter; guarded by drives_mutex

// Counts regular files by length and leaves symbolic links out, so data they point to is not
// charged to the drive. A folder that cannot be opened gives 0, and an error during the walk ends
// it with the sum so far.
std::int64_t BytesUnder(const fs::path& dir) {
  std::int64_t total = 0;
  std::error_code ec;
  for (auto it =
           fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2) && !it->is_symlink(e2))
      total += static_cast<std::int64_t>(it->file_size(e2));
  }
  return total;
}

// The baselines live in the machine root so that every process of a run
// counts from the same point.
fs::path UsageFile(const Machine& m) { return m.root() / "drive_usage.ini"; }

// Returns the drive's usage record, measuring the folder only when the record is new or its
// settings line has changed. The baseline comes from the usage file if that was written for the
// same line; otherwise the present size becomes the baseline and is stored. Editing the settings
// therefore restarts the count from what is on the drive at that moment.
Usage& UsageOfLocked(const Machine& m, const DriveInfo& d) {
  std::string key = m.root().string() + "|" + d.letter;
  std::string setting = m.Setting("Drives", std::string(1, d.letter));
  auto it = usage.find(key);
  if (it != usage.end() && it->second.setting == setting) return it->second;
  Usage u;
  u.setting = setting;
  u.used = BytesUnder(d.host_root);
  u.baseline = u.used;
  std::map<std::string, std::string> lines;
  {
    std::ifstream in(UsageFile(m));
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first '=', since the key is a single letter and the settings text after it
      // may contain '=' itself.
      size_t eq = line.find('=');
      if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  std::string letter(1, d.letter);
  auto rec = lines.find(letter);
  // The baseline follows the last '|', so a '|' within the settings text does no harm. For
  // "FIXED,9000,4000|250" the part before the bar is compared with the current line and 250 is the
  // baseline.
  size_t bar = rec == lines.end() ? std::string::npos : rec->second.rfind('|');
  if (bar != std::string::npos && rec->second.substr(0, bar) == setting) {
    u.baseline = std::strtoll(rec->second.c_str() + bar + 1, nullptr, 10);
  } else {
    lines[letter] = setting + "|" + std::to_string(u.baseline);
    // The whole file is rewritten, other drives' lines included, under a temporary name and then
    // renamed, so a reader does not meet a half-written file.
    fs::path tmp = UsageFile(m).string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      for (auto& [k, v] : lines) out << k << "=" << v << "\n";
    }
    std::error_code ec;
    fs::rename(tmp, UsageFile(m), ec);
  }
  // Map nodes do not move, so the reference stays valid when other drives are added later.
  return usage[key] = u;
}

struct Space {
  std::uint64_t capacity = 0, free = 0;
  bool from_profile = false;
};

// REQUIRES: drives_mutex held.
std::optional<Space> SpaceOfLocked(const DriveInfo& d) {
  struct statvfs vfs {};
  // Both figures are needed to skip statvfs; if either is zero, the host must supply it below.
  if (d.capacity && d.free) {
    // The profile says it all; the host is only asked whether the folder is there.
    struct stat st {};
    if (!detail::Stat(d.host_root, st)) return std::nullopt;
  } else if (::statvfs(d.host_root.c_str(), &vfs) != 0) {
    return std::nullopt;
  }
  Space s;
  s.capacity = d.capacity ? d.capacity : static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  if (d.free) {
    const Machine& m = CurrentMachine();
    Usage& u = UsageOfLocked(m, d);
    // With 4000 free in the settings, a baseline of 250 and 1250 bytes now, 3000 remain. Deleting
    // files below the baseline raises the figure above 4000, up to the capacity limit applied
    // below.
    std::int64_t f = static_cast<std::int64_t>(d.free) - (u.used - u.baseline);
    // A negative value would turn into a huge unsigned one in the conversion that follows.
    if (f < 0) f = 0;
    s.free = static_cast<std::uint64_t>(f);
    s.from_profile = true;
  } else {
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so blocks
    // reserved for the superuser are left out.
    s.free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  if (s.free > s.capacity) s.free = s.capacity;
  return s;
}

// Clamps instead of truncating: 0x100000000 clusters would otherwise be reported as 0.
DWORD Saturate32(std::uint64_t v) {
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

bool CopyOut(const std::string& s, char* buf, DWORD size) {
  if (!buf) return true;
  // `size` includes room for the NUL: "SETUP" needs 6. Nothing is written when the text does not
  // fit.
  if (s.size() + 1 > size) return false;
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

namespace detail {

void ForgetSourceDrives() {
  std::lock_guard<std::mutex> lock(drives_mutex);
  source_drives.clear();
  source_env_read = true;  // the variable, too, was for the machine before
  // Removed from the environment too, so programs started later do not inherit the old mapping.
  unsetenv(kSourceDriveVariable);
}

}  // namespace detail

// Settings win over a source folder mapped to the same letter. Takes drives_mutex for the second
// lookup, so calling it with the mutex held would deadlock.
std::optional<DriveInfo> FindDrive(char letter) {
  if (!IsLetter(letter)) return std::nullopt;
  letter = UpperLetter(letter);
  const Machine& m = CurrentMachine();
  if (auto d = ProfileDrive(m, letter)) return d;
  std::lock_guard<std::mutex> lock(drives_mutex);
  ReadSourceEnvLocked();
  auto it = source_drives.find(letter);
  if (it == source_drives.end()) return std::nullopt;
  DriveInfo d;
  d.letter = letter;
  d.type = DRIVE_CDROM;
  d.host_root = it->second;
  d.read_only = true;
  d.label = "SETUP";
  return d;
}

std::vector<DriveInfo> ListDrives() {
  std::vector<DriveInfo> out;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (auto d = FindDrive(c)) out.push_back(*d);
  return out;
}

std::string MapSourceFolder(const fs::path& host_dir) {
  std::error_code ec;
  // The canonical form makes two spellings of one folder equal, which the comparison with existing
  // mappings below relies on.
  fs::path dir = fs::canonical(host_dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return "";
  }
  std::string inside = WindowsPathOfHost(dir);
  // A folder already reachable through a Windows path needs no extra letter, and that path is
  // returned as it is.
  if (!inside.empty()) return inside;
  std::lock_guard<std::mutex> lock(drives_mutex);
  ReadSourceEnvLocked();
  const Machine& m = CurrentMachine();
  for (char c = 'D'; c <= 'Z'; ++c) {
    // Asks the settings directly, because FindDrive would lock the mutex held here.
    if (ProfileDrive(m, c)) continue;
    auto it = source_drives.find(c);
    // A letter is passed over only if it maps a different folder, so mapping the same folder again
    // returns the letter it already has.
    if (it != source_drives.end() && it->second != dir) continue;
    source_drives[c] = dir;
    std::string var = std::string(1, c) + "=" + dir.string();
    setenv(kSourceDriveVariable, var.c_str(), 1);
    return std::string(1, c) + ":\\";
  }
  SetLastError(ERROR_NOT_ENOUGH_QUOTA);
  return "";
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  // Bit 0 is drive A, so a machine with C and D gives 0xC.
  for (const DriveInfo& d : ListDrives()) mask |= 1u << (d.letter - 'A');
  return mask;
}

DWORD GetLogicalDriveStringsA(DWORD nBufferLength, char* lpBuffer) {
  std::string all;
  for (const DriveInfo& d : ListDrives()) {
    all += d.letter;
    all += ":\\";
    all.push_back('\0');
  }
  // The two results count differently: for C and D the required size is 9, with the final NUL,
  // while success returns 8, without it.
  if (all.size() + 1 > nBufferLength || !lpBuffer) return static_cast<DWORD>(all.size() + 1);
  std::memcpy(lpBuffer, all.data(), all.size());
  lpBuffer[all.size()] = '\0';
  return static_cast<DWORD>(all.size());
}

UINT GetDriveTypeA(const char* lpRootPathName) {
  auto letter = DriveOfRoot(lpRootPathName, false);
  if (!letter) return DRIVE_NO_ROOT_DIR;
  auto d = FindDrive(*letter);
  return d ? d->type : DRIVE_NO_ROOT_DIR;
}

namespace {

std::optional<Space> SpaceOfRoot(const char* root, bool any_path) {
  auto letter = DriveOfRoot(root, any_path);
  if (!letter) {
    SetLastError(ERROR_INVALID_DRIVE);
    return std::nullopt;
  }
  // Done before locking, since FindDrive takes the same mutex.
  auto d = FindDrive(*letter);
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(drives_mutex);
  auto s = SpaceOfLocked(*d);
  if (!s) SetLastError(ERROR_NOT_READY);  // like an empty drive
  return s;
}

}  // namespace

BOOL GetDiskFreeSpaceA(const char* lpRootPathName, DWORD* lpSectorsPerCluster,
                       DWORD* lpBytesPerSector, DWORD* lpNumberOfFreeClusters,
                       DWORD* lpTotalNumberOfClusters) {
  auto s = SpaceOfRoot(lpRootPathName, false);
  if (!s) return 0;
  // A cluster is 512 * 8 = 4096 bytes and the division rounds down, so 10000 free bytes are
  // reported as 2 clusters.
  constexpr std::uint64_t cluster = kBytesPerSector * kSectorsPerCluster;
  if (lpSectorsPerCluster) *lpSectorsPerCluster = kSectorsPerCluster;
  if (lpBytesPerSector) *lpBytesPerSector = kBytesPerSector;
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = Saturate32(s->free / cluster);
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = Saturate32(s->capacity / cluster);
  return 1;
}

BOOL GetDiskFreeSpaceExA(const char* lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailable,
                         ULARGE_INTEGER* lpTotalNumberOfBytes,
                         ULARGE_INTEGER* lpTotalNumberOfFreeBytes) {
  auto s = SpaceOfRoot(lpDirectoryName, true);
  if (!s) return 0;
  if (lpFreeBytesAvailable) lpFreeBytesAvailable->QuadPart = s->free;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = s->capacity;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = s->free;
  return 1;
}

BOOL GetVolumeInformationA(const char* lpRootPathName, char* lpVolumeNameBuffer,
                           DWORD nVolumeNameSize, DWORD* lpVolumeSerialNumber,
                           DWORD* lpMaximumComponentLength, DWORD* lpFileSystemFlags,
                           char* lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  auto letter = DriveOfRoot(lpRootPathName, false);
  if (!letter) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  auto d = FindDrive(*letter);
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::error_code ec;
  if (!fs::is_directory(d->host_root, ec)) {
    SetLastError(ERROR_NOT_READY);
    return 0;
  }
  std::string fs_name = d->type == DRIVE_CDROM ? "CDFS" : CurrentMachine().IsNT() ? "NTFS" : "FAT";
  DWORD flags = FILE_CASE_PRESERVED_NAMES;
  if (fs_name == "NTFS") flags |= FILE_UNICODE_ON_DISK;
  if (d->read_only) flags |= FILE_READ_ONLY_VOLUME;
  // A stable serial per drive folder, so the same machine reports the same volume.
  DWORD serial = 2166136261u;
  // 32-bit FNV-1a over the host folder and the letter; the unsigned multiplication is meant to
  // wrap. A different folder or letter changes the input and so, in general, the serial.
  for (char c : d->host_root.string() + d->letter)
    serial = (serial ^ static_cast<unsigned char>(c)) * 16777619u;
  // The buffers are filled before the numeric results, so on ERROR_BAD_LENGTH those stay
  // untouched, though the volume name may already have been copied.
  if ((lpVolumeNameBuffer && !CopyOut(d->label, lpVolumeNameBuffer, nVolumeNameSize)) ||
      (lpFileSystemNameBuffer && !CopyOut(fs_name, lpFileSystemNameBuffer, nFileSystemNameSize))) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = serial;
  if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
  if (lpFileSystemFlags) *lpFileSystemFlags = flags;
  return 1;
}

// Records `delta` bytes written, or freed when negative, against a drive with a free figure in its
// settings. With 3000 bytes left, a charge of 3000 passes and 3001 fails with ERROR_DISK_FULL,
// leaving the count unchanged.
BOOL ChargeDiskSpace(char letter, std::int64_t delta) {
  auto d = FindDrive(letter);
  if (!d || !d->free || delta == 0) return 1;  // the host's own limits apply
  std::lock_guard<std::mutex> lock(drives_mutex);
  auto s = SpaceOfLocked(*d);
  if (!s) return 1;
  if (delta > 0 && static_cast<std::uint64_t>(delta) > s->free) {
    SetLastError(ERROR_DISK_FULL);
    return 0;
  }
  // SpaceOfLocked has already created this record, so the change lands in the cached count and
  // later queries see it without measuring the folder again. The baseline stays as it was.
  UsageOfLocked(CurrentMachine(), *d).used += delta;
  return 1;
}

}  // namespace platform
