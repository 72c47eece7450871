// Shell folders by CSIDL, read from the machine's registry as Windows does:
// user folders from HKCU ...\CurrentVersion\Explorer\Shell Folders, common folders ("Common
// Desktop", "Common Programs", ...) from the same key under HKLM. The 95 family has no common
// folders (the values do not exist there). A few folders are derived from the system instead:
// CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON.
//
// Also the shell's change notification, which is recorded in the journal.
#pragma once

#include "platform/paths.h"  // MAX_PATH
#include "platform/windows_types.h"

namespace platform {

using HWND = void*;

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_FAVORITES = 0x0006;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_RECENT = 0x0008;
constexpr int CSIDL_SENDTO = 0x0009;
constexpr int CSIDL_STARTMENU = 0x000B;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_NETHOOD = 0x0013;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_STARTUP = 0x0018;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_PRINTHOOD = 0x001B;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_FAVORITES = 0x001F;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;
constexpr int CSIDL_COMMON_TEMPLATES = 0x002D;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// HRESULT_FROM_WIN32 of a Windows error code.
constexpr HRESULT HResultFromWin32(DWORD code) {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFF) | 0x80070000u);
}

// `path` must hold MAX_PATH bytes; it receives the folder without trailing
// backslash (unless a root). S_OK when the folder exists (with
// CSIDL_FLAG_CREATE in `csidl` it is created, parents included).
// Errors: E_INVALIDARG for a CSIDL unknown here or not on this family (a
// common folder on the 95 family); HResultFromWin32(ERROR_FILE_NOT_FOUND) when
// the folder is named in the registry but missing and not to be created;
// HResultFromWin32(the error) when creating it fails. `owner`, `token` and
// `flags` are accepted and not used. `path` is "" on every failure.
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, char* path);

// The older form: TRUE on success, FALSE (path "") otherwise. `create` as
// CSIDL_FLAG_CREATE above.
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int csidl, BOOL create);

// SHChangeNotify events and flags.
constexpr LONG SHCNE_RENAMEITEM = 0x00000001;
constexpr LONG SHCNE_CREATE = 0x00000002;
constexpr LONG SHCNE_DELETE = 0x00000004;
constexpr LONG SHCNE_MKDIR = 0x00000008;
constexpr LONG SHCNE_RMDIR = 0x00000010;
constexpr LONG SHCNE_ATTRIBUTES = 0x00000800;
constexpr LONG SHCNE_UPDATEDIR = 0x00001000;
constexpr LONG SHCNE_UPDATEITEM = 0x00002000;
constexpr LONG SHCNE_RENAMEFOLDER = 0x00020000;
constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;
constexpr UINT SHCNF_PATHA = 0x0001;
constexpr UINT SHCNF_FLUSH = 0x1000;

// Appends "SHChangeNotify <event name>" to the journal, followed by the item
// paths when `flags` says they are paths (SHCNF_PATHA; other item forms are
// not recorded). An event not listed above is named by its hex value.
void SHChangeNotify(LONG event_id, UINT flags, const void* item1, const void* item2);

}  // namespace platform
