// Named mutexes of the simulated machine, shared by all its processes.
//
// A named mutex exists while some process holds a handle to it: each handle
// holds a shared flock on the file <root>/mutex/<name> (the name written as a
// safe file name: letters, digits, '-' and '_' stay, every other byte becomes
// %XX, so names stay case-sensitive and distinct as on Windows). Testing for
// existence asks whether anyone holds such a lock, so a mutex vanishes when
// its last holder closes it or dies, as on Windows. The lock files are opened
// close-on-exec, so a started program does not keep this process's mutexes.
//
// Ownership (bInitialOwner, WaitForSingleObject, ReleaseMutex) is tracked per
// handle within this process only; the engine needs existence, not locking.
#pragma once

#include <string>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// Creates the mutex `lpName` (null or "" gives an unnamed mutex of this
// process) or opens it when it exists; then the handle is returned and the last
// error is ERROR_ALREADY_EXISTS, else ERROR_SUCCESS. `lpMutexAttributes` is
// ignored. Null on failure: ERROR_FILENAME_EXCED_RANGE for a name of MAX_PATH
// characters or more, ERROR_ACCESS_DENIED when the machine's mutex folder
// cannot be written.
HANDLE CreateMutexA(const void* lpMutexAttributes, BOOL bInitialOwner, const char* lpName);

// Opens the existing mutex `lpName`: a new handle while some process holds
// one, else null with ERROR_FILE_NOT_FOUND. `dwDesiredAccess` and
// `bInheritHandle` are accepted.
HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, const char* lpName);

// Releases ownership taken by bInitialOwner or a wait; FALSE with
// ERROR_NOT_OWNER when the handle does not own the mutex.
BOOL ReleaseMutex(HANDLE hMutex);

// Close any mutex handle with CloseHandle (handles.h).

// The file name a mutex name gets under <root>/mutex/ (see above).
std::string MutexFileName(const std::string& name);

// Keeps the existing file `windows_path` in use, as a running program keeps
// its file, until the handle is closed: an exclusive flock, so every other
// process sees the file as in use (files.h). Null with the last error when the
// path cannot be translated, ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when
// it is no file, ERROR_SHARING_VIOLATION when another process holds it.
// (Holding a file and holding a name are the same mechanism; `kovo-machine
// hold` uses both.)
HANDLE HoldFileInUse(const std::string& windows_path);

}  // namespace platform
