/*
 * Answers the Windows calls about version, names, directories, service manager, privileges and
 * code page from the settings of the simulated machine. Settings are asked for at each call and
 * not cached here. The only state kept is the set of enabled privileges, which
 * AdjustTokenPrivileges changes and PrivilegeEnabled reads, both under one mutex. To enable one, a
 * program opens a token with OpenProcessToken, gets the LUID from LookupPrivilegeValueA and passes
 * both to AdjustTokenPrivileges.
 */
#include "platform/system_info.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/environment.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/names.h"

namespace platform {

namespace {

struct Version {
  DWORD major = 4, minor = 0, build = 0;
  WORD sp_major = 0, sp_minor = 0;
};

Version MachineVersion() {
  Machine& m = CurrentMachine();
  Version v;
  unsigned a = 0, b = 0, c = 0;
  // At least major and minor must parse. "4.0" gives build 0, while "4" alone is ignored and
  // leaves the defaults of Version, 4.0 with build 0.
  if (std::sscanf(m.Setting("Machine", "Version", "4.0.1381").c_str(), "%u.%u.%u", &a, &b, &c) >=
      2) {
    v.major = a;
    v.minor = b;
    v.build = c;
  }
  unsigned sa = 0, sb = 0;
  // One number is enough here: "6" means service pack 6.0.
  if (std::sscanf(m.Setting("Machine", "ServicePack", "0.0").c_str(), "%u.%u", &sa, &sb) >= 1) {
    v.sp_major = static_cast<WORD>(sa);
    v.sp_minor = static_cast<WORD>(sb);
  }
  return v;
}

}  // namespace

bool IsAdministrator() {
  Machine& m = CurrentMachine();
  if (!m.IsNT()) return true;  // the 95 family has no security to speak of
  std::string admin = m.Setting("Machine", "Admin", "yes");
  // On NT the setting must match one of these spellings exactly, in lower case; any other text
  // means an ordinary user.
  return admin == "yes" || admin == "1" || admin == "true";
}

namespace {

// Fills all but dwOSVersionInfoSize, which the callers have checked already. The extended record
// passes through here too and gets its additional fields from its own GetVersionExA.
void FillVersion(OSVERSIONINFOA* info) {
  Version v = MachineVersion();
  const bool nt = CurrentMachine().IsNT();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  // The 95 family repeats the version in the high word of the build number: 4.0.950 becomes
  // 0x040003B6. NT gives the plain build.
  info->dwBuildNumber = nt ? v.build : (v.major << 24 | v.minor << 16 | (v.build & 0xFFFF));
  info->dwPlatformId = nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
  std::string csd = CurrentMachine().Setting("Machine", "CSDVersion");
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // Copies one byte less than the field holds, so the zero from the memset stays as terminator and
  // a longer text is cut.
  std::strncpy(info->szCSDVersion, csd.c_str(), sizeof info->szCSDVersion - 1);
}

// Copies with the convention of GetWindowsDirectoryA and friends.
UINT CopyOut(const std::string& s, char* buffer, UINT size) {
  // Success returns the length without the terminator, failure the size needed with it. For
  // "C:\WINNT" a buffer of 9 returns 8; a buffer of 8 stays untouched and returns 9. A result
  // below `size` therefore means success.
  if (!buffer || s.size() + 1 > size) return static_cast<UINT>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<UINT>(s.size());
}

// Has no data; its type alone lets CloseServiceHandle tell such a handle from others.
struct ServiceManager : KernelObject {};
struct Token : KernelObject {
  DWORD access = 0;
};

// Guards enabled_privileges. The set belongs to the whole process and not to a token: a change
// through one token shows everywhere and outlasts the closing of that token.
std::mutex privilege_mutex;
std::set<DWORD> enabled_privileges;

struct Privilege {
  const char* name;
  DWORD luid;
  // True when an ordinary user may enable the privilege as well; the others need IsAdministrator.
  bool everyone;
};
constexpr Privilege kPrivileges[] = {
    {"SeSecurityPrivilege", 8, false},
    {"SeBackupPrivilege", 17, false},
    {"SeRestorePrivilege", 18, false},
    {"SeShutdownPrivilege", 19, true},
};

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FillVersion(info);
  return 1;
}

BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The caller's size field decides which record is meant. The small one must be handled before
  // the version test, because it works on each system while the extended one does not.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA))
    return GetVersionExA(static_cast<OSVERSIONINFOA*>(info));
  Version v = MachineVersion();
  // Only NT 4.0 SP6 and later know the extended record.
  bool supported = CurrentMachine().IsNT() && (v.major >= 5 || (v.major == 4 && v.sp_major >= 6));
  // On NT 4.0 with service pack 5 the extended size fails with this error, and a program can then
  // ask again with the small size.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA) || !supported) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FillVersion(info);
  info->wServicePackMajor = v.sp_major;
  info->wServicePackMinor = v.sp_minor;
  info->wSuiteMask = 0;
  info->wProductType = 1;  // VER_NT_WORKSTATION
  return 1;
}

DWORD GetVersion() {
  Version v = MachineVersion();
  // Major version in the lowest byte, minor in the next. On NT the build goes into the high word:
  // 4.0.1381 gives 0x05650004. The 95 family sets the top bit instead and leaves the build out, so
  // 4.0 gives 0x80000004.
  DWORD low = (v.minor & 0xFF) << 8 | (v.major & 0xFF);
  if (CurrentMachine().IsNT()) return (v.build & 0x7FFF) << 16 | low;
  return 0x80000000u | low;
}

BOOL GetComputerNameA(char* buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = CurrentMachine().Setting("Machine", "Computer", "KOVO");
  // A null buffer is a way to ask for the size. For "KOVO" failure sets 5, with the terminator,
  // but success sets 4, without it.
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return 1;
}

BOOL GetUserNameA(char* buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = CurrentMachine().Setting("Machine", "User", "User");
  // Differs from GetComputerNameA in two points that callers rely on: the error code, and that the
  // size counts the terminator on success too, so "User" gives 5 both times.
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size() + 1);
  return 1;
}

std::string GetWindowsDirectory() {
  Machine& m = CurrentMachine();
  return m.Setting("Machine", "WindowsDir", m.IsNT() ? "C:\\WINNT" : "C:\\WINDOWS");
}

std::string GetSystemDirectory() {
  Machine& m = CurrentMachine();
  // The default builds on GetWindowsDirectory, so moving WindowsDir to "D:\NT" moves this to
  // "D:\NT\SYSTEM32" unless SystemDir is set.
  return m.Setting("Machine", "SystemDir",
                   GetWindowsDirectory() + (m.IsNT() ? "\\SYSTEM32" : "\\SYSTEM"));
}

UINT GetWindowsDirectoryA(char* buffer, UINT size) {
  return CopyOut(GetWindowsDirectory(), buffer, size);
}

UINT GetSystemDirectoryA(char* buffer, UINT size) {
  return CopyOut(GetSystemDirectory(), buffer, size);
}

DWORD GetTempPathA(DWORD size, char* buffer) {
  std::string dir = GetEnvironmentString("TMP");
  if (dir.empty()) dir = GetEnvironmentString("TEMP");
  if (dir.empty()) dir = GetWindowsDirectory();
  // Ensures that back() on the next line has a character to read, should the WindowsDir setting be
  // empty.
  if (dir.empty()) dir = "C:\\";
  if (dir.back() != '\\') dir += '\\';
  return CopyOut(dir, buffer, size);
}

SC_HANDLE OpenSCManagerA(const char*, const char*, DWORD access) {
  if (!CurrentMachine().IsNT()) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  constexpr DWORD kUserRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                SC_MANAGER_QUERY_LOCK_STATUS | 0x00020000 /*READ_CONTROL*/ |
                                0x80000000 /*GENERIC_READ*/ | 0x20000000 /*GENERIC_EXECUTE*/;
  // An ordinary user is refused as soon as one bit lies outside kUserRights; an administrator may
  // ask for anything. The granted access is not kept in the handle.
  if (!IsAdministrator() && (access & ~kUserRights) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return AddHandle(std::make_unique<ServiceManager>());
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  // A handle that is not a ServiceManager returns 0 and is not closed.
  if (!HandleAs<ServiceManager>(handle)) return 0;
  return CloseHandle(handle);
}

BOOL OpenProcessToken(HANDLE, DWORD desired_access, HANDLE* token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!CurrentMachine().IsNT()) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  auto object = std::make_unique<Token>();
  // Any access is granted at this point. It is only remembered, and AdjustTokenPrivileges checks
  // it later.
  object->access = desired_access;
  *token = AddHandle(std::move(object));
  return 1;
}

BOOL LookupPrivilegeValueA(const char*, const char* name, LUID* luid) {
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const Privilege& p : kPrivileges)
    if (EqualNoCase(p.name, name)) {
      luid->LowPart = p.luid;
      luid->HighPart = 0;
      return 1;
    }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return 0;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, const TOKEN_PRIVILEGES* new_state, DWORD,
                           TOKEN_PRIVILEGES*, DWORD* return_length) {
  Token* t = HandleAs<Token>(token);
  if (!t) return 0;
  if (!(t->access & TOKEN_ADJUST_PRIVILEGES)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (return_length) *return_length = 0;
  std::lock_guard<std::mutex> lock(privilege_mutex);
  // Comes before the test of new_state, which may be null when everything is to be disabled.
  if (disable_all) {
    enabled_privileges.clear();
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  if (!new_state) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool all_assigned = true;
  for (DWORD i = 0; i < new_state->PrivilegeCount && i < 1; ++i) {
    const LUID_AND_ATTRIBUTES& entry = new_state->Privileges[i];
    const Privilege* known = nullptr;
    for (const Privilege& p : kPrivileges)
      if (p.luid == entry.Luid.LowPart && entry.Luid.HighPart == 0) known = &p;
    // An unknown LUID or a privilege this user may not have is passed over and does not fail the
    // call. It returns 1 all the same, so the caller must look at GetLastError for
    // ERROR_NOT_ALL_ASSIGNED.
    if (!known || !(known->everyone || IsAdministrator())) {
      all_assigned = false;
      continue;
    }
    if (entry.Attributes & SE_PRIVILEGE_ENABLED)
      enabled_privileges.insert(known->luid);
    else
      enabled_privileges.erase(known->luid);
  }
  SetLastError(all_assigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return 1;
}

bool PrivilegeEnabled(const char* name) {
  LUID luid;
  // The lookup sets the last error for an unknown name. It is put back so that this query leaves
  // no trace for the program.
  DWORD saved = GetLastError();
  bool known = LookupPrivilegeValueA(nullptr, name, &luid);
  SetLastError(saved);
  if (!known) return false;
  std::lock_guard<std::mutex> lock(privilege_mutex);
  return enabled_privileges.count(luid.LowPart) != 0;
}

UINT GetACP() {
  const std::string text = CurrentMachine().Setting("Machine", "CodePage", "1252");
  char* end = nullptr;
  const unsigned long cp = std::strtoul(text.c_str(), &end, 10);
  // The whole text must be a number from 1 to 65535: "1250" is taken, while "1250x", "0", "65536"
  // and an empty text fall back to 1252.
  return end != text.c_str() && *end == '\0' && cp > 0 && cp < 65536 ? static_cast<UINT>(cp) : 1252;
}

}  // namespace platform
