#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/command_line.h"
#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;

// Exit status as a shell reports it: the exit code, or 128 + N for signal N.
DWORD StatusToExitCode(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128 + static_cast<DWORD>(WTERMSIG(status));
  return 1;
}

// One started child, shared by its process and thread handles. The last
// handle to go reaps the child, in the background when it still runs, so no
// zombie is left and closing never blocks (as closing a handle on Windows
// leaves the program running).
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    pid_t pid = pid_;
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }

  // True once the child has ended (and is reaped).
  bool Poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      if (!forced_) exit_code_ = StatusToExitCode(status);
    } else if (r < 0 && errno == ECHILD) {
      // Someone else reaped it; the code is lost, the process is gone.
      ended_ = true;
      if (!forced_) exit_code_ = 1;
    }
    return ended_;
  }

  std::optional<DWORD> ExitCode() {
    if (!Poll()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_code_;
  }

  bool Terminate(UINT code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || kill(pid_, SIGKILL) != 0) return false;
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    forced_ = true;
    exit_code_ = code;
    return true;
  }

  pid_t pid() const { return pid_; }

 private:
  std::mutex mutex_;
  pid_t pid_;
  bool ended_ = false;
  bool forced_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
};

class ProcessObject : public WaitableObject {
 public:
  ProcessObject(std::shared_ptr<ChildProcess> child, bool is_thread)
      : child_(std::move(child)), is_thread_(is_thread) {}
  bool TryWait() override { return child_->Poll(); }
  ChildProcess& child() { return *child_; }
  bool is_thread() const { return is_thread_; }

 private:
  std::shared_ptr<ChildProcess> child_;
  bool is_thread_;
};

ProcessObject* ProcessOf(HANDLE h) {
  ProcessObject* p = HandleAs<ProcessObject>(h);
  if (p && p->is_thread()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

MessagePendingHook message_hook = nullptr;

// Polls `ready` until it holds or `ms` pass, sleeping a little longer each
// round (1 ms up to 10 ms) so short waits stay short and long ones cost little.
template <class Ready>
bool PollUntil(Ready ready, DWORD ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (ready()) return true;
    if (ms != INFINITE && Clock::now() >= deadline) return false;
    auto pause = step;
    if (ms != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pause = std::clamp(left, std::chrono::milliseconds(0), step);
    }
    std::this_thread::sleep_for(pause);
    step = std::min(step * 2, std::chrono::milliseconds(10));
  }
}

bool HasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return last.find('.') != std::string::npos;
}

std::string JoinWindows(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// The program file a name stands for, or the Windows error why there is none.
struct Found {
  fs::path host;
  DWORD error = ERROR_SUCCESS;
};

Found FindProgram(const std::string& name, bool search, bool add_exe) {
  std::vector<std::string> names;
  if (add_exe && !HasExtension(name)) names.push_back(name + ".exe");
  names.push_back(name);

  std::vector<std::string> candidates;
  if (search && !HasFolder(name)) {
    const Machine& m = CurrentMachine();
    std::vector<std::string> dirs = {GetCurrentDirectory(), m.Setting("Machine", "SystemDir"),
                                     m.Setting("Machine", "WindowsDir")};
    for (const auto& dir : dirs) {
      if (dir.empty()) continue;
      for (const auto& n : names) candidates.push_back(JoinWindows(dir, n));
    }
  } else {
    candidates = names;
  }

  DWORD error = ERROR_FILE_NOT_FOUND;
  bool have_error = false;
  for (const auto& candidate : candidates) {
    auto t = TranslatePath(candidate);
    if (!t) {
      if (!have_error) error = GetLastError();
      have_error = true;
      continue;
    }
    std::error_code ec;
    auto status = fs::status(t->host, ec);
    if (fs::is_regular_file(status)) return {t->host, ERROR_SUCCESS};
    if (fs::is_directory(status)) {
      error = ERROR_ACCESS_DENIED;
      have_error = true;
    } else if (!have_error) {
      error =
          fs::is_directory(t->host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
      have_error = true;
    }
  }
  return {{}, error};
}

// The program of a command line without an application name: a quoted first
// argument, or, unquoted, the shortest prefix ending before a blank that names
// an existing file ("C:\Program" before "C:\Program Files\App\app").
Found ProgramOfCommandLine(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return {{}, ERROR_FILE_NOT_FOUND};
  if (line[i] == '"') {
    size_t end = line.find('"', i + 1);
    std::string name =
        line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    return FindProgram(name, true, true);
  }
  Found first;
  bool have_first = false;
  for (size_t pos = i;;) {
    size_t blank = line.find_first_of(" \t", pos);
    std::string name = line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
    Found f = FindProgram(name, true, true);
    if (f.error == ERROR_SUCCESS) return f;
    if (!have_first) {
      first = f;
      have_first = true;
    }
    if (blank == std::string::npos) break;
    pos = line.find_first_not_of(" \t", blank);
    if (pos == std::string::npos) break;
  }
  return first;
}

// Whether the host can run the file: ELF or "#!" script. A Windows program
// (MZ) or anything else is not a program of this machine.
DWORD CheckRunnable(const fs::path& host) {
  DWORD error = 0;
  int fd = detail::OpenRegularFile(host, &error);
  if (fd < 0) return error == ERROR_FILE_NOT_FOUND ? error : ERROR_ACCESS_DENIED;
  char head[4] = {};
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    return ERROR_SUCCESS;
  }
  if (got >= 2 && head[0] == '#' && head[1] == '!') return ERROR_SUCCESS;
  return ERROR_BAD_EXE_FORMAT;
}

// Installed files carry no execute bit; a program of the machine gets the
// owner's so the host will run it.
void EnsureOwnerExecutable(const fs::path& host) {
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR)) {
    chmod(host.c_str(), st.st_mode | S_IXUSR);
  }
}

DWORD ErrnoToWindows(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// The child's environment: ours, the caller's Windows block on top, and
// KOVO_MACHINE naming this machine.
std::vector<std::string> ChildEnvironment(const void* block) {
  std::vector<std::pair<std::string, std::string>> vars;
  auto set = [&vars](const std::string& entry) {
    size_t eq = entry.find('=', 1);  // Windows keeps "=C:=C:\x" style names
    if (eq == std::string::npos) return;
    std::string name = entry.substr(0, eq);
    auto it = std::find_if(vars.begin(), vars.end(), [&](auto& v) { return v.first == name; });
    if (it != vars.end()) {
      it->second = entry.substr(eq + 1);
    } else {
      vars.emplace_back(name, entry.substr(eq + 1));
    }
  };
  for (char** e = environ; e && *e; ++e) set(*e);
  if (block) {
    for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) set(p);
  }
  set("KOVO_MACHINE=" + CurrentMachine().root().string());
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A shared flock on a program file, for the child to hold while it runs (a
// running program's file is in use, as on Windows). -1 when it cannot be had;
// the program then simply runs without it.
int LockProgramFile(const fs::path& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Kept away from the low numbers so that it is never the child's fd 3 already.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  if (high >= 0 && flock(high, LOCK_SH | LOCK_NB) != 0) {
    close(high);
    return -1;
  }
  return high;
}

// Starts `program` with `argv` and `env`, in `cwd` when not empty; the child
// gets `lock_fd` (when not -1) as its fd 3. Returns the pid, or -1 with errno's
// Windows form in `error`.
pid_t Spawn(const fs::path& program, std::vector<std::string> argv, std::vector<std::string> env,
            const fs::path& cwd, bool search_path, int lock_fd, DWORD* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the standard streams (and the program's lock) go to the child: a
  // descriptor of ours without close-on-exec would otherwise keep our files
  // locked while it runs.
  if (lock_fd >= 0) posix_spawn_file_actions_adddup2(&actions, lock_fd, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, lock_fd >= 0 ? 4 : 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (argv.empty()) argv.push_back(program.string());
  auto c_argv = CStrings(argv);
  auto c_env = CStrings(env);
  pid_t pid = -1;
  int rc = search_path
               ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, c_argv.data(), c_env.data())
               : posix_spawn(&pid, program.c_str(), &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = ErrnoToWindows(rc);
    return -1;
  }
  return pid;
}

}  // namespace

BOOL CreateProcessA(const char* lpApplicationName, const char* lpCommandLine, const void*,
                    const void*, BOOL, DWORD, const void* lpEnvironment,
                    const char* lpCurrentDirectory, const STARTUPINFOA*,
                    PROCESS_INFORMATION* lpProcessInformation) {
  if (!lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Found program = (lpApplicationName && *lpApplicationName)
                      ? FindProgram(lpApplicationName, false, false)
                      : ProgramOfCommandLine(lpCommandLine ? lpCommandLine : "");
  if (program.error != ERROR_SUCCESS) {
    SetLastError(program.error);
    return 0;
  }
  if (DWORD e = CheckRunnable(program.host); e != ERROR_SUCCESS) {
    SetLastError(e);
    return 0;
  }

  fs::path cwd;
  if (lpCurrentDirectory && *lpCurrentDirectory) {
    auto t = TranslatePath(lpCurrentDirectory);
    std::error_code ec;
    if (!t || !fs::is_directory(t->host, ec)) {
      SetLastError(ERROR_DIRECTORY);
      return 0;
    }
    cwd = t->host;
  } else if (auto t = TranslatePath(GetCurrentDirectory())) {
    std::error_code ec;
    if (fs::is_directory(t->host, ec)) cwd = t->host;
  }

  std::vector<std::string> argv =
      lpCommandLine ? SplitCommandLine(lpCommandLine) : std::vector<std::string>{};
  if (argv.empty()) argv.push_back(lpApplicationName ? lpApplicationName : program.host.string());

  EnsureOwnerExecutable(program.host);
  DWORD error = ERROR_SUCCESS;
  int lock_fd = LockProgramFile(program.host);
  pid_t pid =
      Spawn(program.host, argv, ChildEnvironment(lpEnvironment), cwd, false, lock_fd, &error);
  if (lock_fd >= 0) close(lock_fd);  // the child's copy holds the lock from here on
  if (pid < 0) {
    SetLastError(error);
    return 0;
  }
  auto child = std::make_shared<ChildProcess>(pid);
  lpProcessInformation->hProcess = AddHandle(std::make_unique<ProcessObject>(child, false));
  lpProcessInformation->hThread = AddHandle(std::make_unique<ProcessObject>(child, true));
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  WaitableObject* object = HandleAs<WaitableObject>(hHandle);
  if (!object) return WAIT_FAILED;
  return PollUntil([object] { return object->TryWait(); }, dwMilliseconds) ? WAIT_OBJECT_0
                                                                           : WAIT_TIMEOUT;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask) {
  if (nCount > 64 || (nCount > 0 && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<WaitableObject*> objects;
  for (DWORD k = 0; k < nCount; ++k) {
    WaitableObject* object = HandleAs<WaitableObject>(pHandles[k]);
    if (!object) return WAIT_FAILED;
    objects.push_back(object);
  }
  std::vector<bool> signalled(nCount, false);
  DWORD result = WAIT_TIMEOUT;
  const auto wake_at =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessagePollMilliseconds);
  PollUntil(
      [&] {
        for (DWORD k = 0; k < nCount; ++k) {
          if (!signalled[k] && objects[k]->TryWait()) {
            signalled[k] = true;
            if (!fWaitAll) {
              result = WAIT_OBJECT_0 + k;
              return true;
            }
          }
        }
        if (fWaitAll && nCount > 0 &&
            std::all_of(signalled.begin(), signalled.end(), [](bool b) { return b; })) {
          result = WAIT_OBJECT_0;
          return true;
        }
        if (dwWakeMask != 0 &&
            ((message_hook && message_hook()) || std::chrono::steady_clock::now() >= wake_at)) {
          result = WAIT_OBJECT_0 + nCount;
          return true;
        }
        return false;
      },
      dwMilliseconds);
  return result;
}

void SetMessagePendingHook(MessagePendingHook hook) { message_hook = hook; }

DWORD WaitForInputIdle(HANDLE hProcess, DWORD) {
  if (!ProcessOf(hProcess)) return WAIT_FAILED;
  return 0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode) {
  ProcessObject* p = ProcessOf(hProcess);
  if (!p) return 0;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *lpExitCode = p->child().ExitCode().value_or(STILL_ACTIVE);
  return 1;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  ProcessObject* p = ProcessOf(hProcess);
  if (!p) return 0;
  if (!p->child().Terminate(uExitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return 1;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD dwMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

int RunHostProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  DWORD error = ERROR_SUCCESS;
  pid_t pid = Spawn(argv[0], argv, env, {}, true, -1, &error);
  if (pid < 0) {
    SetLastError(error);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return static_cast<int>(StatusToExitCode(status));
}

}  // namespace platform
