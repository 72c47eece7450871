// Name rules of the file layer: case folding, valid 8.3 names, errno
// translation, FILETIME conversion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_internal.h"
#include "platform/paths.h"

namespace platform {

namespace detail {

// Supplies the small conversions the file layer shares: errno to Windows error, host time to
// FILETIME and back, and the test for 8.3 names. It also opens regular files for reading:
// OpenRegularFile vets the descriptor, and ReadRegularFile and ReadFileHead build on it and close
// what it returns. The functions keep no state between calls, and failures come back through
// return values and error parameters, not through the last error.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      return ERROR_GEN_FAILURE;
  }
}

bool LStat(const std::filesystem::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }
bool Stat(const std::filesystem::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

bool IsFileOrFolder(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

int OpenRegularFile(const std::filesystem::path& host, DWORD* error) {
  // O_NONBLOCK: a FIFO opened for reading returns at once instead of waiting
  // for a writer; what it is shows in fstat on the descriptor itself, so a
  // swap after a check by name changes nothing.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = ErrorFromErrno(errno);
    return -1;
  }
  struct stat st {};
  // Should fstat fail, st is still zeroed, so it is not a folder and the error becomes
  // ERROR_FILE_NOT_FOUND.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Clears the output first; after a read error it still holds the bytes read up to then, so callers
// must go by the result.
bool ReadRegularFile(const std::filesystem::path& host, std::string* out, DWORD* error) {
  out->clear();
  int fd = OpenRegularFile(host, error);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = ERROR_READ_FAULT;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string ReadFileHead(const std::filesystem::path& host, size_t n) {
  DWORD error = 0;
  int fd = OpenRegularFile(host, &error);
  if (fd < 0) return "";
  std::string head(n, '\0');
  ssize_t got = ::pread(fd, head.data(), n, 0);
  ::close(fd);
  // Cuts the buffer to what pread delivered: a 10-byte file asked for 64 gives 10 bytes, and an
  // error gives an empty string.
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

namespace {
constexpr std::uint64_t kEpochDifference = 11644473600ULL;  // seconds 1601 -> 1970
}

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  std::int64_t secs =
      static_cast<std::int64_t>(ts.tv_sec) + static_cast<std::int64_t>(kEpochDifference);
  // FILETIME is unsigned and starts in 1601, so earlier times become zero.
  if (secs < 0) return FILETIME{};
  // Counts in units of 100 ns. The Unix epoch gives 11644473600 * 10000000 = 116444736000000000;
  // nanoseconds below 100 are dropped.
  std::uint64_t v =
      static_cast<std::uint64_t>(secs) * 10000000ULL + static_cast<std::uint64_t>(ts.tv_nsec) / 100;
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
  // The remainder is under 10000000 units, so the result stays below one second: 1234567 units are
  // 123456700 ns.
  ts.tv_nsec = static_cast<long>((v % 10000000ULL) * 100);
  return ts;
}

namespace {

// The dot is not in the list because IsValid83Name deals with it by position. Bytes from 0x80 up
// pass.
bool IsForbidden83(unsigned char c) {
  return c < 0x20 || std::string_view("\"*+,/:;<=>?[\\]| ").find(static_cast<char>(c)) !=
                         std::string_view::npos;
}

}  // namespace

}  // namespace detail

bool IsValid83Name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  size_t base_len = dot == std::string::npos ? name.size() : dot;
  size_t ext_len = dot == std::string::npos ? 0 : name.size() - dot - 1;
  // "README.TXT" passes with lengths 6 and 3; ".TXT" fails on its empty base, and "INDEX.HTML" on
  // its extension of 4.
  if (base_len < 1 || base_len > 8 || ext_len > 3) return false;
  // A trailing dot, as in "NAME.", is refused, though "NAME" alone is valid.
  if (dot != std::string::npos && ext_len == 0) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && detail::IsForbidden83(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace platform
