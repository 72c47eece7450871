/*
 * Named mutexes shared between processes, and files marked as in use, both built on flock. A mutex
 * name exists while some process holds a shared lock on its file in the machine's mutex folder;
 * the file alone means nothing. Creating and opening test and lock that file under one guard lock,
 * then wrap the descriptor in a handle object. The kernel drops the locks of a process that ends,
 * so its names do not outlive it.
 */
#include "platform/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A descriptor that is closed with its owner; closing drops its flock.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  // The source is set to -1 so that just one owner closes the descriptor; a second close would
  // drop the lock or hit a reused number.
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// A signal can interrupt a waiting flock with EINTR; the call is then repeated rather than
// reported as failed.
int FlockRetrying(int fd, int op) {
  int rc;
  while ((rc = flock(fd, op)) < 0 && errno == EINTR) {
  }
  return rc;
}

// Holds the name's lock for as long as the object lives. An unnamed mutex has an invalid Fd here
// and touches no file.
class MutexObject : public WaitableObject {
 public:
  MutexObject(Fd lock, bool owned) : lock_(std::move(lock)), owned_(owned) {}
  bool TryWait() override {
    owned_ = true;
    return true;
  }
  bool Release() {
    if (!owned_) return false;
    owned_ = false;
    return true;
  }

 private:
  Fd lock_;  // the shared flock that makes the name exist
  bool owned_;
};

fs::path MutexFolder() { return CurrentMachine().root() / "mutex"; }

// Holds the folder's guard lock: creating and testing names happen one at a
// time across processes, so two creators never both see a name as new.
class Guard {
 public:
  explicit Guard(const fs::path& folder)
      : fd_(open((folder / ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.valid()) FlockRetrying(fd_.get(), LOCK_EX);
  }
  bool ok() const { return fd_.valid(); }

 private:
  Fd fd_;
};

// True when some process holds a lock on `file`: an exclusive lock cannot be had.
bool Held(const fs::path& file) {
  // Opens the file anew because flock belongs to the open file and not to the process, so a mutex
  // held by this same process is found too. Without O_CREAT a missing file simply counts as not
  // held. A lock won by the probe goes when it closes.
  Fd probe(open(file.c_str(), O_RDWR | O_CLOEXEC));
  if (!probe.valid()) return false;
  if (FlockRetrying(probe.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// A shared lock on `file` (created when missing), or an invalid Fd.
Fd TakeShared(const fs::path& file) {
  Fd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.valid() && FlockRetrying(fd.get(), LOCK_SH) != 0) return Fd();
  return fd;
}

bool ValidName(const char* name) {
  if (std::string(name).size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

}  // namespace

// Turns a mutex name into a host file name. Other characters become % and two hex digits, so "a b"
// gives "a%20b". Since % and the dot are encoded as well, short names cannot collide with each
// other or with the .guard file.
std::string MutexFileName(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 200) {
    // Too long for a host file name: a prefix and a hash of the whole name.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    // The result has 150 + 17 = 167 characters. A ~ in a name is encoded, so this form never
    // equals that of a short name.
    out = out.substr(0, 150) + tail;
  }
  return out;
}

HANDLE CreateMutexA(const void*, BOOL bInitialOwner, const char* lpName) {
  if (!lpName || !*lpName) {
    // Clears an older error, since callers look for ERROR_ALREADY_EXISTS even after success.
    SetLastError(ERROR_SUCCESS);
    return AddHandle(std::make_unique<MutexObject>(Fd(), bInitialOwner != 0));
  }
  if (!ValidName(lpName)) return nullptr;
  fs::path folder = MutexFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  Guard guard(folder);
  if (!guard.ok()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  fs::path file = folder / MutexFileName(lpName);
  // Must come before TakeShared, whose own lock would make the name look held. The guard keeps
  // other processes out between the two steps.
  bool existed = Held(file);
  Fd lock = TakeShared(file);
  if (!lock.valid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // An existing mutex is opened, not taken: someone else may own it.
  HANDLE h = AddHandle(std::make_unique<MutexObject>(std::move(lock), bInitialOwner && !existed));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenMutexA(DWORD, BOOL, const char* lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!ValidName(lpName)) return nullptr;
  fs::path folder = MutexFolder();
  std::error_code ec;
  // Opening must not create anything: with no folder there is no mutex, and Guard would fail to
  // make its file there.
  if (!fs::is_directory(folder, ec)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  Guard guard(folder);
  fs::path file = folder / MutexFileName(lpName);
  if (!guard.ok() || !Held(file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  Fd lock = TakeShared(file);
  if (!lock.valid()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return AddHandle(std::make_unique<MutexObject>(std::move(lock), false));
}

BOOL ReleaseMutex(HANDLE hMutex) {
  MutexObject* m = HandleAs<MutexObject>(hMutex);
  if (!m) return 0;
  if (!m->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return 0;
  }
  return 1;
}

namespace {

// Keeps the exclusive lock of HoldFileInUse until the object is destroyed.
class InUseObject : public KernelObject {
 public:
  explicit InUseObject(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;
};

}  // namespace

HANDLE HoldFileInUse(const std::string& windows_path) {
  auto t = TranslatePath(windows_path);
  if (!t) return nullptr;
  std::error_code ec;
  if (!fs::is_regular_file(t->host, ec)) {
    SetLastError(fs::exists(t->host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND
                                                       : ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  Fd fd(open(t->host.c_str(), O_RDONLY | O_CLOEXEC));
  // The lock is exclusive and does not wait, so a second hold on the same file fails at once with
  // ERROR_SHARING_VIOLATION. flock is advisory: plain reads and writes of the file are not stopped
  // by it.
  if (!fd.valid() || FlockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    SetLastError(fd.valid() ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return AddHandle(std::make_unique<InUseObject>(std::move(fd)));
}

}  // namespace platform
