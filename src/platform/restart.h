// Restarting Windows: a request is recorded in the machine (profile [Restart]
// Pending=<EWX flags in hex>, and the journal), and `kovo-machine boot` later
// does what Windows does when it starts again.
#pragma once

#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

constexpr UINT EWX_LOGOFF = 0x0;
constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
constexpr UINT EWX_POWEROFF = 0x8;

// Records the request and returns TRUE; nothing is shut down. On NT a
// shutdown or reboot needs SeShutdownPrivilege enabled first
// (AdjustTokenPrivileges): FALSE with ERROR_PRIVILEGE_NOT_HELD otherwise.
// A log-off is recorded as well, but boot work only follows a shutdown or
// reboot.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

// The pending request's flags, or -1 when none is pending.
long PendingRestart();

struct BootResult {
  std::vector<std::string> done;    // one line per action carried out
  std::vector<std::string> errors;  // one line per action that failed
};

// Carries out a restart's work on the current machine, in Windows' order:
//  1. NT: the delayed moves of the value PendingFileRenameOperations of
//     HKLM\SYSTEM\CurrentControlSet\Control\Session Manager (REG_MULTI_SZ pairs
//     source, destination; "\??\" prefixes dropped; "!" before the destination
//     means replace; an empty destination deletes), then the value is deleted;
//  2. 95 family: the [rename] section of WININIT.INI in the Windows directory
//     (DEST=SOURCE lines in order, NUL=SOURCE deletes), then the file is
//     deleted;
//  3. the RunOnce commands of HKLM and then HKCU ...\CurrentVersion\RunOnce
//     (each value deleted first, then its command started and waited for);
//  4. the pending request is cleared.
// Each action is also written to the journal ("Boot ..."). A failing action
// is listed in `errors` and the rest still runs.
BootResult RunBootWork();

}  // namespace platform
