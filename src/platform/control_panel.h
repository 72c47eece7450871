// The control panel's view of the machine: the installed applications, as
// their uninstall keys describe them, and starting a program the way the
// control panel (or the Run box) does. `kovo-machine programs`, `uninstall`
// and `run` are built on it; tests use it to uninstall what they installed.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/windows_types.h"

namespace platform {

// Where Windows keeps one subkey per installed application, under
// HKEY_LOCAL_MACHINE (all users) and HKEY_CURRENT_USER (this user).
constexpr const char* kUninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct InstalledProgram {
  HKEY root = HKEY_LOCAL_MACHINE;  // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
  std::string key_name;            // the subkey's name under kUninstallKeyPath
  std::string display_name;        // "DisplayName"; "" when not set
  std::string display_version;     // "DisplayVersion"
  std::string publisher;           // "Publisher"
  std::string uninstall_string;    // "UninstallString", a REG_EXPAND_SZ expanded
};

// Every uninstall key: HKEY_LOCAL_MACHINE's first, then HKEY_CURRENT_USER's,
// each in RegEnumKeyExA order. A missing Uninstall key lists nothing. Returns
// false with the registry's error code in *error when a key cannot be read.
bool ListInstalledPrograms(std::vector<InstalledProgram>* programs, LONG* error);

// The programs whose key name or DisplayName is `name` (case ignored). More
// than one means the name is ambiguous.
std::vector<InstalledProgram> FindInstalledPrograms(const std::vector<InstalledProgram>& programs,
                                                    const std::string& name);

// Starts `command_line` as the control panel does (CreateProcessA with no
// application name, so the program is found by Windows' rules), waits for it
// to end however long it takes and stores its exit code. 0 with the last
// error of CreateProcessA when it cannot be started.
BOOL RunProgramAndWait(const std::string& command_line, DWORD* exit_code);

}  // namespace platform
