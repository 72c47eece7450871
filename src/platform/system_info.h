// System facts of the machine, from its profile [Machine]: the Windows version
// and platform family, service pack, computer and user name, administrator
// rights (through the service control manager and the access token, as the
// engine asks Windows), the Windows, system and temporary directories.
#pragma once

#include <string>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

constexpr UINT MAX_COMPUTERNAME_LENGTH = 15;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;  // 95 family: major and minor in the high word, as there
  DWORD dwPlatformId = 0;
  char szCSDVersion[128] = {};  // "Service Pack 6" on NT; " A", " B" or "" on the 95 family
};

struct OSVERSIONINFOEXA : OSVERSIONINFOA {
  OSVERSIONINFOEXA() { dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA); }
  WORD wServicePackMajor = 0;
  WORD wServicePackMinor = 0;
  WORD wSuiteMask = 0;
  BYTE wProductType = 0;
  BYTE wReserved = 0;
};

// FALSE with ERROR_INVALID_PARAMETER when dwOSVersionInfoSize is not the size
// of the record passed; the extended record is accepted on NT 4.0 service
// pack 6 and later only, as there.
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExA(OSVERSIONINFOEXA* info);
// The plain version call: minor << 8 | major in the low word; NT: the build in
// the high word; 95 family: the high bit set.
DWORD GetVersion();

// `*size` in: the buffer's size. Computer name: out the length without NUL;
// too small: FALSE, ERROR_BUFFER_OVERFLOW, *size = size needed with NUL.
// User name: out the length with NUL; too small: FALSE,
// ERROR_INSUFFICIENT_BUFFER, *size = size needed.
BOOL GetComputerNameA(char* buffer, DWORD* size);
BOOL GetUserNameA(char* buffer, DWORD* size);

// Length copied without NUL; when `size` is too small, the size needed with
// NUL (nothing copied). No trailing backslash except at a root.
UINT GetWindowsDirectoryA(char* buffer, UINT size);
UINT GetSystemDirectoryA(char* buffer, UINT size);
// Convenience forms for our own callers.
std::string GetWindowsDirectory();
std::string GetSystemDirectory();
// TMP, else TEMP, else the Windows directory, always with a trailing
// backslash; same result convention as above.
DWORD GetTempPathA(DWORD size, char* buffer);

// The machine's ANSI code page: [Machine] CodePage of the profile, 1252
// (Western European) when it names none or no valid number.
UINT GetACP();

// --- Service control manager: only opening it, which is how Windows programs
// test for administrator rights. ---
using SC_HANDLE = HANDLE;
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
// `access` as Windows takes it (GENERIC_READ etc. of files.h, SC_MANAGER_*).
// NT: a handle for an administrator; for other users only reading access
// (SC_MANAGER_CONNECT, _ENUMERATE_SERVICE, _QUERY_LOCK_STATUS, GENERIC_READ,
// GENERIC_EXECUTE) is granted, anything more fails with ERROR_ACCESS_DENIED. The 95 family has no
// service control manager: null with ERROR_CALL_NOT_IMPLEMENTED.
SC_HANDLE OpenSCManagerA(const char* machine_name, const char* database_name, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);

// --- Access tokens and privileges (what restarting Windows needs). ---
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x0002;
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

struct LUID {
  DWORD LowPart = 0;
  LONG HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount = 0;
  LUID_AND_ATTRIBUTES Privileges[1];
};

// The token of this process (whatever process handle is passed: only the
// current process is known here). The handle is closed with CloseHandle.
// The 95 family has no tokens: FALSE with ERROR_CALL_NOT_IMPLEMENTED.
BOOL OpenProcessToken(HANDLE process, DWORD desired_access, HANDLE* token);
// Known: SeShutdownPrivilege, SeBackupPrivilege, SeRestorePrivilege,
// SeSecurityPrivilege; others fail with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueA(const char* system_name, const char* name, LUID* luid);
// Enables or disables the listed privileges for this process. Every user holds
// SeShutdownPrivilege; the others only administrators. Success leaves last
// error ERROR_SUCCESS, or ERROR_NOT_ALL_ASSIGNED when a privilege is not held
// (only Privileges[0] is read: the record has room for one)
// (as Windows: the call still returns TRUE). Needs TOKEN_ADJUST_PRIVILEGES.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, const TOKEN_PRIVILEGES* new_state,
                           DWORD buffer_length, TOKEN_PRIVILEGES* previous_state,
                           DWORD* return_length);
// Whether this process has enabled the privilege (ExitWindowsEx asks).
bool PrivilegeEnabled(const char* name);

// The machine's own answer: the profile's user is an administrator (always on
// the 95 family). Program Manager decides common groups by it.
bool IsAdministrator();

}  // namespace platform
