// Open files: CreateFileA and the calls on a file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using detail::OpenKey;

// Runs the Win32 file-handle calls on POSIX descriptors. CreateFileA translates the path, checks
// creation mode, attributes and sharing, opens the host file and hands a FileObject holding the
// descriptor to the handle table. The other calls find that object by its handle and work on its
// descriptor, whose kernel offset serves as the Windows file pointer. Changes in size are reported
// to ChargeDiskSpace for the file's drive; WriteFile and SetEndOfFile ask for growth beforehand,
// so a drive without room refuses the call while the file is still untouched.
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL;
// GENERIC_ALL sits in both masks, so it opens the file O_RDWR. An access of 0 or of DELETE alone
// matches neither: the open then uses O_RDONLY, but ReadFile and WriteFile refuse the handle.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL;

// Holds one descriptor and one registration for share checks from construction to destruction.
// Copying is disabled because a copy would unregister and close both a second time.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access, DWORD share, OpenKey key, char drive, fs::path host,
             bool delete_on_close)
      : fd_(fd),
        access_(access),
        share_(share),
        key_(key),
        drive_(drive),
        host_(std::move(host)),
        delete_on_close_(delete_on_close) {
    detail::RegisterOpen(key_, access_, share_);
  }
  ~FileObject() override {
    detail::UnregisterOpen(key_, access_, share_);
    if (delete_on_close_) {
      struct stat st {};
      // The path may name another file by now, so the entry is removed only while it still has the
      // device and inode that were opened.
      if (detail::LStat(host_, st) && st.st_ino == key_.ino && st.st_dev == key_.dev) {
        // Space comes back only with the last hard link; at a link count of 2 the data lives on
        // under the other name.
        if (st.st_nlink == 1) ChargeDiskSpace(drive_, -static_cast<std::int64_t>(st.st_size));
        detail::ForgetStoredFacts(host_);
        ::unlink(host_.c_str());
      }
    }
    ::close(fd_);
  }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  bool CanRead() const { return access_ & kReadAccess; }
  bool CanWrite() const { return access_ & kWriteAccess; }
  char drive() const { return drive_; }
  const fs::path& host() const { return host_; }
  // The archive bit is set again by the first write through this handle.
  bool written = false;

 private:
  int fd_;
  DWORD access_, share_;
  OpenKey key_;
  char drive_;
  fs::path host_;
  bool delete_on_close_;
};

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

bool ParentIsFolder(const fs::path& host) {
  struct stat st {};
  return detail::Stat(host.parent_path(), st) && S_ISDIR(st.st_mode);
}

// Asks the descriptor, not the path, so a rename meanwhile does not matter. A failed fstat counts
// as size 0.
std::int64_t CurrentSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

}  // namespace

// Works in two stages: a stat by name picks the Windows error for each refusal, then the opened
// descriptor is checked again, because the entry may have changed in between. Truncation and
// attribute changes wait until that second check has passed.
HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  if (FaultInjected(FaultOp::Open)) return INVALID_HANDLE_VALUE;
  if (!lpFileName || dwCreationDisposition < CREATE_NEW ||
      dwCreationDisposition > TRUNCATE_EXISTING)
    return Fail(ERROR_INVALID_PARAMETER);
  const bool write = dwDesiredAccess & kWriteAccess;
  const bool read = dwDesiredAccess & kReadAccess;
  if (dwCreationDisposition == TRUNCATE_EXISTING && !write) return Fail(ERROR_INVALID_PARAMETER);
  auto tp = TranslatePath(lpFileName);
  if (!tp) return INVALID_HANDLE_VALUE;

  struct stat st {};
  const bool exists = detail::Stat(tp->host, st);
  const bool truncate = exists && (dwCreationDisposition == CREATE_ALWAYS ||
                                   dwCreationDisposition == TRUNCATE_EXISTING);
  if (exists) {
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!detail::IsFileOrFolder(st)) return Fail(ERROR_FILE_NOT_FOUND);
    if (dwCreationDisposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    // A read-only drive still allows plain reads; only writing, truncating or asking for DELETE is
    // refused.
    if ((write || truncate || (dwDesiredAccess & DELETE)) && tp->read_only)
      return Fail(ERROR_WRITE_PROTECT);
    DWORD attrs = detail::AttributesOf(tp->host, st);
    if ((write || truncate) && (attrs & FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED);
    // Windows will not silently drop a hidden or system file's nature on re-creation.
    if (dwCreationDisposition == CREATE_ALWAYS &&
        (((attrs & FILE_ATTRIBUTE_HIDDEN) && !(dwFlagsAndAttributes & FILE_ATTRIBUTE_HIDDEN)) ||
         ((attrs & FILE_ATTRIBUTE_SYSTEM) && !(dwFlagsAndAttributes & FILE_ATTRIBUTE_SYSTEM))))
      return Fail(ERROR_ACCESS_DENIED);
    if (!detail::ShareCompatible({st.st_dev, st.st_ino}, dwDesiredAccess, dwShareMode))
      return Fail(ERROR_SHARING_VIOLATION);
    // The share check above knows this process's handles only; this one covers other processes,
    // and plain readers skip it.
    if ((write || truncate || (dwDesiredAccess & DELETE)) && IsFileInUse(tp->host))
      return Fail(ERROR_SHARING_VIOLATION);
  } else {
    // Tested before the creation mode, so a missing folder gives ERROR_PATH_NOT_FOUND even under
    // OPEN_EXISTING.
    if (!ParentIsFolder(tp->host)) return Fail(ERROR_PATH_NOT_FOUND);
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)
      return Fail(ERROR_FILE_NOT_FOUND);
    if (tp->read_only) return Fail(ERROR_WRITE_PROTECT);
  }

  // O_NONBLOCK, so an entry swapped for a FIFO since the check cannot block
  // the open; the descriptor's own kind is checked below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
  // O_EXCL makes the open fail if the file appeared after the stat, instead of taking over someone
  // else's file as a new one.
  if (!exists) flags |= O_CREAT | O_EXCL;
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = ::open(tp->host.c_str(), flags, mode);
  // The host may deny reading where Windows would still give a handle. An O_PATH descriptor
  // supports fstat but no reads; ReadFile turns the resulting EBADF into ERROR_ACCESS_DENIED.
  if (fd < 0 && !write && errno == EACCES && exists)
    fd = ::open(tp->host.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    DWORD e = detail::ErrorFromErrno(errno);
    // ErrorFromErrno gives ERROR_ALREADY_EXISTS for EEXIST, whereas this call reports
    // ERROR_FILE_EXISTS, as the CREATE_NEW check above does.
    if (errno == EEXIST) e = ERROR_FILE_EXISTS;
    if (errno == ENOENT) e = ParentIsFolder(tp->host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return Fail(e);
  }
  struct stat now {};
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
    ::close(fd);
    return Fail(S_ISDIR(now.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (truncate) {
    if (::ftruncate(fd, 0) != 0) {
      DWORD e = detail::ErrorFromErrno(errno);
      ::close(fd);
      return Fail(e);
    }
    ChargeDiskSpace(tp->drive, -static_cast<std::int64_t>(st.st_size));
    // Re-created files take the attributes asked for, read-only included.
    if (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ::fchmod(fd, st.st_mode & 07555);
  }
  DWORD extra = dwFlagsAndAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (!exists || truncate) {
    if (!exists) {
      // Facts left under this path by an earlier file must not pass to the new one.
      detail::ForgetStoredFacts(tp->host);
      detail::RecordShortName(tp->host);
    }
    DWORD ignored = 0;
    // A failure to store attributes is ignored: the file is already open, and the caller still
    // gets its handle.
    if (extra || truncate)
      detail::WriteStoredAttrib(tp->host, extra | FILE_ATTRIBUTE_ARCHIVE, &ignored);
  }
  // The key comes from the descriptor's fstat, since st is empty for a file just created. The
  // constructor registers the handle, so later opens see its share mode.
  auto object = std::make_unique<FileObject>(
      fd, dwDesiredAccess, dwShareMode, OpenKey{now.st_dev, now.st_ino}, tp->drive, tp->host,
      (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
  object->written = !exists || truncate;
  HANDLE h = AddHandle(std::move(object));
  const bool said_exists =
      exists && (dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS);
  // A successful open also sets the last error: OPEN_ALWAYS and CREATE_ALWAYS callers learn from
  // ERROR_ALREADY_EXISTS that the file was there before. It comes last so that no earlier step
  // overwrites it.
  SetLastError(said_exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return 0;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!f->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (FaultInjected(FaultOp::Read)) return 0;
  auto* p = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  // The kernel may return fewer bytes than asked, so the loop goes on until the request is filled
  // or the file ends. Reading at the end is a success with a count of 0.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = ::read(f->fd(), p + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      return 0;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return 1;
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, void* lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return 0;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (FaultInjected(FaultOp::Write)) return 0;
  off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  std::int64_t size = CurrentSize(f->fd());
  // Only bytes past the present end cost space: 50 bytes written at offset 80 of a 100-byte file
  // give a growth of 30, while a rewrite inside the file gives zero or less and charges nothing.
  std::int64_t growth = static_cast<std::int64_t>(pos) + nNumberOfBytesToWrite - size;
  if (growth > 0 && !ChargeDiskSpace(f->drive(), growth)) return 0;
  auto* p = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::write(f->fd(), p + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      DWORD e = (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      // Give back what the failed part had reserved.
      std::int64_t real_growth = CurrentSize(f->fd()) - size;
      // With 50 bytes charged and 20 that reached the file, the charge is 20 - 50 = -30.
      if (growth > 0) ChargeDiskSpace(f->drive(), std::max<std::int64_t>(real_growth, 0) - growth);
      SetLastError(e);
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return 0;
    }
    done += static_cast<DWORD>(n);
  }
  if (!f->written) {
    detail::MarkArchive(f->host());
    f->written = true;
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return 1;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high part the two halves form one 64-bit number, so the low half must not be
  // sign-extended: high 0 and low -1 mean 4294967295. Without it the low part is signed, and -1
  // moves one byte back.
  std::int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                static_cast<DWORD>(lDistanceToMove))
          : static_cast<std::int64_t>(lDistanceToMove);
  std::int64_t base = 0;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = ::lseek(f->fd(), 0, SEEK_CUR);
      break;
    case FILE_END:
      base = CurrentSize(f->fd());
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  std::int64_t target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(detail::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(target >> 32);
  DWORD low = static_cast<DWORD>(target & 0xFFFFFFFF);
  // A low half of 0xFFFFFFFF is also a valid position, so the last error is cleared to let the
  // caller tell it from a failure. GetFileSize does the same.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

DWORD GetFileSize(HANDLE hFile, DWORD* lpFileSizeHigh) {
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return INVALID_FILE_SIZE;
  std::uint64_t size = static_cast<std::uint64_t>(CurrentSize(f->fd()));
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  DWORD low = static_cast<DWORD>(size & 0xFFFFFFFF);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return 0;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  // Positive when the file grows to the pointer, negative when it is cut. At pointer 150 a
  // 100-byte file is charged 50 before ftruncate, and refunded if that fails; at pointer 40 the 60
  // bytes are given back only once the cut has succeeded.
  std::int64_t delta = static_cast<std::int64_t>(pos) - CurrentSize(f->fd());
  if (delta > 0 && !ChargeDiskSpace(f->drive(), delta)) return 0;
  if (::ftruncate(f->fd(), pos) != 0) {
    if (delta > 0) ChargeDiskSpace(f->drive(), -delta);
    SetLastError(detail::ErrorFromErrno(errno));
    return 0;
  }
  if (delta < 0) ChargeDiskSpace(f->drive(), delta);
  return 1;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return 0;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (::fsync(f->fd()) != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return 0;
  }
  return 1;
}

BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime) {
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return 0;
  struct stat st {};
  if (::fstat(f->fd(), &st) != 0) {
    SetLastError(detail::ErrorFromErrno(errno));
    return 0;
  }
  if (lpCreationTime) *lpCreationTime = detail::CreationTimeOf(f->host(), st);
  if (lpLastAccessTime) *lpLastAccessTime = detail::FileTimeFromTimespec(st.st_atim);
  if (lpLastWriteTime) *lpLastWriteTime = detail::FileTimeFromTimespec(st.st_mtim);
  return 1;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  auto* f = HandleAs<FileObject>(hFile);
  if (!f) return 0;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  struct timespec times[2];
  // UTIME_OMIT leaves a time unchanged, so a null argument does not disturb the value on the host.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lpLastAccessTime) times[0] = detail::TimespecFromFileTime(*lpLastAccessTime);
  if (lpLastWriteTime) times[1] = detail::TimespecFromFileTime(*lpLastWriteTime);
  if ((lpLastAccessTime || lpLastWriteTime) && ::futimens(f->fd(), times) != 0) {
    SetLastError(detail::ErrorFromErrno(errno));
    return 0;
  }
  // The host call cannot set a creation time, so it goes to the stored facts by path. If that
  // fails, the other two times have already been changed.
  if (lpCreationTime) {
    DWORD error = 0;
    if (!detail::WriteStoredCreation(f->host(), *lpCreationTime, &error)) {
      SetLastError(error);
      return 0;
    }
  }
  return 1;
}

}  // namespace platform
