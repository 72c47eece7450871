// Whole-file and folder operations: delete, move, copy, folders, and the
// cross-process "in use" test.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Carries out deletes, moves, copies and folder changes on host entries under Windows rules. The
// public calls translate their paths, test for missing entries, write protection, attributes and
// sharing, and only then touch the host, so a refusal leaves it as it was. Moves that cannot be a
// host rename fall back on CopyHostFile, which CopyFileA uses too, while delayed moves are only
// queued in the registry. Afterwards the shared records are brought up to date: drive space,
// stored attributes, short names and remembered folders.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// CreateDirectoryA leaves room for an 8.3 file name below the new folder.
constexpr size_t kMaxDirectoryPath = MAX_PATH - 12;
constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenames = "PendingFileRenameOperations";

BOOL Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

bool ParentIsFolder(const fs::path& host) {
  struct stat st {};
  return detail::Stat(host.parent_path(), st) && S_ISDIR(st.st_mode);
}

// Windows tells a missing file from a missing folder on the way to it; ENOENT alone does not, so
// the parent is looked at.
DWORD MissingError(const fs::path& host) {
  return ParentIsFolder(host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// A file may go away or be replaced only when no handle here denies deletion
// and no other process holds it.
bool MayRemove(const fs::path& host, const struct stat& st) {
  // Sharing everything on our side means that only a handle that itself refuses deletion can
  // object.
  if (!detail::ShareCompatible({st.st_dev, st.st_ino}, DELETE, kShareAll)) return false;
  return !(S_ISREG(st.st_mode) && IsFileInUse(host));
}

bool IsReadOnly(const fs::path& host, const struct stat& st) {
  return detail::AttributesOf(host, st) & FILE_ATTRIBUTE_READONLY;
}

// Copies the bytes, mode and times of `from` to a new or truncated `to`;
// removes a partial copy on failure. Returns 0 or the Windows error.
DWORD CopyHostFile(const fs::path& from, const fs::path& to, char to_drive,
                   std::int64_t replaced_size) {
  DWORD open_error = 0;
  int in = detail::OpenRegularFile(from, &open_error);
  if (in < 0) return open_error;
  struct stat st {};
  ::fstat(in, &st);
  // Replacing a file costs only the difference: 100 bytes over an old 30 charge 70, and a smaller
  // copy gives space back.
  std::int64_t growth = static_cast<std::int64_t>(st.st_size) - replaced_size;
  if (!ChargeDiskSpace(to_drive, growth)) {
    ::close(in);
    return ERROR_DISK_FULL;
  }
  std::error_code ec;
  // Must be asked before the open, because O_CREAT makes the file exist.
  bool existed = fs::exists(to, ec);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    DWORD e = detail::ErrorFromErrno(errno);
    ::close(in);
    ChargeDiskSpace(to_drive, -growth);
    return e;
  }
  std::vector<char> buf(1 << 16);
  DWORD error = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ERROR_READ_FAULT;
      break;
    }
    if (n == 0) break;
    // One write may take only part of the buffer, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        break;
      }
      done += w;
    }
    if (error) break;
  }
  if (!error) {
    // The times come from the fstat made before the copy, as reading may change the access time.
    // They are set after the last write, which would otherwise move the modification time again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, st.st_mode & 07777);
  }
  ::close(out);
  ::close(in);
  if (error) {
    if (!existed) ::unlink(to.c_str());
    ChargeDiskSpace(to_drive, -growth);
    return error;
  }
  if (!existed) {
    detail::ForgetStoredFacts(to);
    detail::RecordShortName(to);
  }
  // Hidden and system pass to the copy through the stored facts, and the archive bit is always
  // set. Read-only travels with the mode bits instead.
  struct stat from_st {};
  detail::Stat(from, from_st);
  DWORD attrs = detail::AttributesOf(from, from_st);
  DWORD ignored = 0;
  detail::WriteStoredAttrib(
      to, (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_ARCHIVE,
      &ignored);
  return 0;
}

// Appends one delayed operation for the boot to carry out, as NT keeps them.
BOOL AppendPendingRename(const std::string& from, const std::string& to) {
  HKEY key = 0;
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return Fail(static_cast<DWORD>(r));
  std::string data;
  DWORD type = 0, size = 0;
  // The first query only asks for type and size; a missing value or one of another type starts a
  // new list.
  if (RegQueryValueExA(key, kPendingRenames, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && size > 0) {
    std::string old(size, '\0');
    RegQueryValueExA(key, kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(old.data()),
                     &size);
    old.resize(size);
    // The list holds pairs whose destination may be empty (a delete), so its
    // strings are counted in pairs rather than cut at the first empty one;
    // an odd string left over is the list's final terminator.
    std::vector<std::string> strings;
    // Traced on one queued delete, the bytes "A", 0, 0, 0 split into "A", "" and "". Three strings
    // are cut to two, which keeps the pair and drops the terminator.
    for (size_t pos = 0; pos < old.size();) {
      size_t end = old.find('\0', pos);
      if (end == std::string::npos) end = old.size();
      strings.push_back(old.substr(pos, end - pos));
      pos = end + 1;
    }
    strings.resize(strings.size() - strings.size() % 2);
    for (const std::string& s : strings) {
      data += s;
      data.push_back('\0');
    }
  }
  // The new pair goes at the end, so earlier operations keep their order; the last zero byte
  // closes the list again.
  data += from;
  data.push_back('\0');
  data += to;
  data.push_back('\0');
  data.push_back('\0');
  r = RegSetValueExA(key, kPendingRenames, 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return Fail(static_cast<DWORD>(r));
  return 1;
}

// Stores full Windows paths, since the current folder will mean nothing at boot. A null or empty
// destination leaves dst empty, which queues a delete. Whether the source exists is not checked
// here.
BOOL DelayedMove(const char* from, const char* to) {
  if (!CurrentMachine().IsNT()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  std::string src = GetFullPathName(from);
  if (src.empty()) return 0;
  std::string dst;
  if (to && *to) {
    dst = GetFullPathName(to);
    if (dst.empty()) return 0;
    dst = "!\\??\\" + dst;
  }
  return AppendPendingRename("\\??\\" + src, dst);
}

}  // namespace

// Tests for a holder by trying to take an exclusive flock without waiting. A file that cannot be
// opened counts as free, as does a lock error other than EWOULDBLOCK. The answer holds only for
// the moment of the test.
bool IsFileInUse(const fs::path& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // Another process's probe like this one holds its lock for a moment only;
  // a real holder (a running program, `hold`) still has it a few tries later.
  bool busy = true;
  for (int attempt = 0; attempt < 3 && busy; ++attempt) {
    if (attempt) ::usleep(2000);
    busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }
  ::close(fd);  // also drops the probe's own lock
  return busy;
}

BOOL DeleteFileA(const char* lpFileName) {
  if (FaultInjected(FaultOp::Delete)) return 0;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  auto tp = TranslatePath(lpFileName);
  if (!tp) return 0;
  struct stat st {};
  if (!detail::LStat(tp->host, st)) return Fail(MissingError(tp->host));
  struct stat target = st;
  // A link to a folder is refused like a folder. Stat leaves a dangling link's own data in place,
  // so such a link can still be deleted.
  if (S_ISLNK(st.st_mode)) detail::Stat(tp->host, target);
  if (S_ISDIR(target.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (tp->read_only) return Fail(ERROR_WRITE_PROTECT);
  // A link's own mode says nothing about read-only, so the test is left out for links.
  if (!S_ISLNK(st.st_mode) && IsReadOnly(tp->host, st)) return Fail(ERROR_ACCESS_DENIED);
  if (!MayRemove(tp->host, st)) return Fail(ERROR_SHARING_VIOLATION);
  detail::ForgetStoredFacts(tp->host);
  if (::unlink(tp->host.c_str()) != 0) return Fail(detail::ErrorFromErrno(errno));
  // Removing one of several hard links, or a symbolic link, frees no file data and so gives no
  // space back.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1)
    ChargeDiskSpace(tp->drive, -static_cast<std::int64_t>(st.st_size));
  return 1;
}

BOOL MoveFileA(const char* lpExistingFileName, const char* lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExA(const char* lpExistingFileName, const char* lpNewFileName, DWORD dwFlags) {
  if (FaultInjected(FaultOp::Rename)) return 0;
  if (!lpExistingFileName) return Fail(ERROR_INVALID_PARAMETER);
  // Comes before the null check below, because a delayed move without a destination is a valid
  // request to delete.
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) return DelayedMove(lpExistingFileName, lpNewFileName);
  if (!lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  auto src = TranslatePath(lpExistingFileName);
  if (!src) return 0;
  struct stat sst {};
  if (!detail::LStat(src->host, sst)) return Fail(MissingError(src->host));
  auto dst = TranslatePath(lpNewFileName);
  if (!dst) return 0;
  if (src->read_only || dst->read_only) return Fail(ERROR_WRITE_PROTECT);
  const bool src_dir = S_ISDIR(sst.st_mode);
  if (!src_dir && !MayRemove(src->host, sst)) return Fail(ERROR_SHARING_VIOLATION);
  if (!ParentIsFolder(dst->host)) return Fail(ERROR_PATH_NOT_FOUND);

  std::int64_t replaced_size = 0;
  struct stat dst_st {};
  if (detail::LStat(dst->host, dst_st)) {
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
      // The same entry under another spelling: a change of letter case.
      std::string last = GetFullPathName(lpNewFileName);
      // The translated path has the spelling already on disk, so the new one is taken from the
      // caller: "C:\T\readme.txt" gives "readme.txt" to rename README.TXT to.
      fs::path renamed = dst->host.parent_path() / last.substr(last.rfind('\\') + 1);
      if (::rename(src->host.c_str(), renamed.c_str()) != 0)
        return Fail(detail::ErrorFromErrno(errno));
      if (src_dir) detail::ForgetKnownFolders();
      detail::RecordShortName(renamed, src->host);
      return 1;
    }
    // Placed after the same-entry case, so a mere change of letter case needs no replace flag.
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(dst_st.st_mode) || src_dir) return Fail(ERROR_ACCESS_DENIED);
    if (IsReadOnly(dst->host, dst_st)) return Fail(ERROR_ACCESS_DENIED);
    if (!MayRemove(dst->host, dst_st)) return Fail(ERROR_SHARING_VIOLATION);
    replaced_size = static_cast<std::int64_t>(dst_st.st_size);
  }

  bool same_drive = src->drive == dst->drive;
  if (same_drive && ::rename(src->host.c_str(), dst->host.c_str()) == 0) {
    if (src_dir) detail::ForgetKnownFolders();
    if (replaced_size) ChargeDiskSpace(dst->drive, -replaced_size);
    detail::RecordShortName(dst->host, src->host);
    return 1;
  }
  // Only a rename that was really tried has set errno. EXDEV means one Windows drive spans two
  // host file systems, and the move goes on as a copy.
  if (same_drive && errno != EXDEV) return Fail(detail::ErrorFromErrno(errno));
  // Folders are not copied across devices, whatever the flags say.
  if (src_dir || !(dwFlags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (DWORD e = CopyHostFile(src->host, dst->host, dst->drive, replaced_size)) return Fail(e);
  detail::ForgetStoredFacts(src->host);
  ::unlink(src->host.c_str());
  // CopyHostFile has charged the target drive; the source's bytes are given back separately, as it
  // may be another drive.
  ChargeDiskSpace(src->drive, -static_cast<std::int64_t>(sst.st_size));
  return 1;
}

BOOL CopyFileA(const char* lpExistingFileName, const char* lpNewFileName, BOOL bFailIfExists) {
  if (FaultInjected(FaultOp::Write)) return 0;
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  auto src = TranslatePath(lpExistingFileName);
  if (!src) return 0;
  struct stat sst {};
  if (!detail::Stat(src->host, sst)) return Fail(MissingError(src->host));
  if (S_ISDIR(sst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Allows other readers but fails if a handle here has the source open for writing or denies
  // reading.
  if (!detail::ShareCompatible({sst.st_dev, sst.st_ino}, GENERIC_READ, FILE_SHARE_READ))
    return Fail(ERROR_SHARING_VIOLATION);
  auto dst = TranslatePath(lpNewFileName);
  if (!dst) return 0;
  if (dst->read_only) return Fail(ERROR_WRITE_PROTECT);
  if (!ParentIsFolder(dst->host)) return Fail(ERROR_PATH_NOT_FOUND);
  std::int64_t replaced_size = 0;
  struct stat dst_st {};
  if (detail::Stat(dst->host, dst_st)) {
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
    // Copying a file onto itself must stop here, as opening the target with O_TRUNC would empty
    // the source.
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino)
      return Fail(ERROR_SHARING_VIOLATION);
    DWORD attrs = detail::AttributesOf(dst->host, dst_st);
    if (S_ISDIR(dst_st.st_mode) ||
        (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
      return Fail(ERROR_ACCESS_DENIED);
    // Sharing nothing means that a handle here with read, write or delete access to the target
    // blocks the copy.
    if (!detail::ShareCompatible({dst_st.st_dev, dst_st.st_ino}, GENERIC_WRITE, 0) ||
        IsFileInUse(dst->host))
      return Fail(ERROR_SHARING_VIOLATION);
    replaced_size = static_cast<std::int64_t>(dst_st.st_size);
  }
  if (DWORD e = CopyHostFile(src->host, dst->host, dst->drive, replaced_size)) return Fail(e);
  return 1;
}

BOOL CreateDirectoryA(const char* lpPathName, void* /*lpSecurityAttributes*/) {
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  auto tp = TranslatePath(lpPathName);
  if (!tp) return 0;
  if (tp->exists) return Fail(ERROR_ALREADY_EXISTS);
  if (tp->windows.size() > kMaxDirectoryPath) return Fail(ERROR_FILENAME_EXCED_RANGE);
  if (tp->read_only) return Fail(ERROR_WRITE_PROTECT);
  if (!ParentIsFolder(tp->host)) return Fail(ERROR_PATH_NOT_FOUND);
  if (::mkdir(tp->host.c_str(), 0777) != 0) return Fail(detail::ErrorFromErrno(errno));
  detail::ForgetStoredFacts(tp->host);
  detail::RecordShortName(tp->host);
  return 1;
}

BOOL RemoveDirectoryA(const char* lpPathName) {
  if (FaultInjected(FaultOp::Delete)) return 0;
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  auto tp = TranslatePath(lpPathName);
  if (!tp) return 0;
  struct stat st {};
  if (!detail::LStat(tp->host, st)) return Fail(MissingError(tp->host));
  struct stat target = st;
  // A link to a folder counts as a folder; a dangling one does not.
  if (S_ISLNK(st.st_mode) && !detail::Stat(tp->host, target)) return Fail(ERROR_DIRECTORY);
  if (!S_ISDIR(target.st_mode)) return Fail(ERROR_DIRECTORY);
  if (tp->windows.size() <= 3) return Fail(ERROR_ACCESS_DENIED);  // a drive root
  if (tp->read_only) return Fail(ERROR_WRITE_PROTECT);
  if (S_ISDIR(st.st_mode) && IsReadOnly(tp->host, st)) return Fail(ERROR_ACCESS_DENIED);
  if (detail::EqualNoCase(GetCurrentDirectory(), tp->windows)) return Fail(ERROR_SHARING_VIOLATION);
  detail::ForgetStoredFacts(tp->host);
  // For a link only the link goes; the folder it points to keeps its contents.
  int r = S_ISLNK(st.st_mode) ? ::unlink(tp->host.c_str()) : ::rmdir(tp->host.c_str());
  // A host may report a folder that is not empty as EEXIST, which the general table would turn
  // into ERROR_ALREADY_EXISTS.
  if (r != 0) return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : detail::ErrorFromErrno(errno));
  // Path translation remembers folders and could otherwise still resolve names through the removed
  // one.
  detail::ForgetKnownFolders();
  return 1;
}

}  // namespace platform
