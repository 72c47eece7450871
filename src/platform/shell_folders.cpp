/*
 * Resolves a CSIDL to a directory path, checks that the directory exists and copies the path out,
 * and separately logs shell change events to the journal. SHGetSpecialFolderPathA forwards to
 * SHGetFolderPathA, which takes the path from FolderPath (a system directory or a registry value
 * through ReadString), tests it and, with the create flag, builds it with CreateFolders. No result
 * is kept here, so each call reads the registry again.
 */
#include "platform/shell_folders.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/system_info.h"

namespace platform {

namespace {

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct FolderName {
  int csidl;
  bool common;
  const char* value;  // the Shell Folders value
};

// Both desktop CSIDLs share one value. FolderPath is handed a CSIDL masked to its low byte, so an
// entry above 0xFF would never match.
constexpr FolderName kFolders[] = {
    {CSIDL_DESKTOP, false, "Desktop"},
    {CSIDL_DESKTOPDIRECTORY, false, "Desktop"},
    {CSIDL_PROGRAMS, false, "Programs"},
    {CSIDL_PERSONAL, false, "Personal"},
    {CSIDL_FAVORITES, false, "Favorites"},
    {CSIDL_STARTUP, false, "Startup"},
    {CSIDL_RECENT, false, "Recent"},
    {CSIDL_SENDTO, false, "SendTo"},
    {CSIDL_STARTMENU, false, "Start Menu"},
    {CSIDL_NETHOOD, false, "NetHood"},
    {CSIDL_FONTS, false, "Fonts"},
    {CSIDL_TEMPLATES, false, "Templates"},
    {CSIDL_APPDATA, false, "AppData"},
    {CSIDL_PRINTHOOD, false, "PrintHood"},
    {CSIDL_LOCAL_APPDATA, false, "Local AppData"},
    {CSIDL_COMMON_STARTMENU, true, "Common Start Menu"},
    {CSIDL_COMMON_PROGRAMS, true, "Common Programs"},
    {CSIDL_COMMON_STARTUP, true, "Common Startup"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, true, "Common Desktop"},
    {CSIDL_COMMON_FAVORITES, true, "Common Favorites"},
    {CSIDL_COMMON_APPDATA, true, "Common AppData"},
    {CSIDL_COMMON_TEMPLATES, true, "Common Templates"},
    {CSIDL_COMMON_DOCUMENTS, true, "Common Documents"},
};

// A string value of an open key, environment strings expanded; "" if none.
std::string ReadString(HKEY root, const char* subkey, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
  std::string result;
  // type starts at 0 because it is read again after the key is closed, even when the query has
  // failed.
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      // The stored bytes may or may not end in a NUL, so the text is cut at the first one: 5 bytes
      // holding C:\A and its NUL give 4 characters.
      data.resize(size);
      result = data.substr(0, data.find('\0'));
    }
  }
  RegCloseKey(key);
  if (type == REG_EXPAND_SZ && !result.empty()) {
    std::string expanded(ExpandEnvironmentStringsA(result.c_str(), nullptr, 0), '\0');
    ExpandEnvironmentStringsA(result.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    result = expanded.c_str();
  }
  return result;
}

// The folder's path as the machine names it, or "" with the HRESULT why not.
std::string FolderPath(int csidl, HRESULT* error) {
  *error = E_INVALIDARG;
  // The error matters only when the returned path is empty. It stays E_INVALIDARG for a CSIDL that
  // is unknown or not on this family, and becomes E_FAIL once the CSIDL is accepted and only its
  // registry value can be missing.
  switch (csidl) {
    case CSIDL_WINDOWS:
      return GetWindowsDirectory();
    case CSIDL_SYSTEM:
      return GetSystemDirectory();
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILES_COMMON: {
      const char* name = csidl == CSIDL_PROGRAM_FILES ? "ProgramFilesDir" : "CommonFilesDir";
      *error = E_FAIL;
      return ReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", name);
    }
    default:
      break;
  }
  for (const FolderName& f : kFolders) {
    if (f.csidl != csidl) continue;
    if (f.common && !CurrentMachine().IsNT()) return "";  // Windows 95 had no common folders
    *error = E_FAIL;
    return ReadString(f.common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kShellFolders, f.value);
  }
  return "";
}

std::string RemoveBackslashUnlessRoot(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
// first.
bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folder and its missing parents; the Windows error on failure.
DWORD CreateFolders(const std::string& path) {
  // The search begins after the drive root. For C:\A\B the loop makes C:\A, then finds no further
  // backslash and takes the whole path as its last step.
  for (size_t pos = path.find('\\', 3);; pos = path.find('\\', pos + 1)) {
    std::string part = pos == std::string::npos ? path : path.substr(0, pos);
    // ERROR_ALREADY_EXISTS is let through, so a folder that appeared since the test is no failure.
    // A plain file with the last name is caught by the closing IsDirectory test and gives
    // ERROR_ACCESS_DENIED.
    if (!IsDirectory(part) && !CreateDirectoryA(part.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return GetLastError();
    if (pos == std::string::npos) return IsDirectory(path) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
}

const char* EventName(LONG event) {
  switch (event) {
    case SHCNE_RENAMEITEM:
      return "RENAMEITEM";
    case SHCNE_CREATE:
      return "CREATE";
    case SHCNE_DELETE:
      return "DELETE";
    case SHCNE_MKDIR:
      return "MKDIR";
    case SHCNE_RMDIR:
      return "RMDIR";
    case SHCNE_ATTRIBUTES:
      return "ATTRIBUTES";
    case SHCNE_UPDATEDIR:
      return "UPDATEDIR";
    case SHCNE_UPDATEITEM:
      return "UPDATEITEM";
    case SHCNE_RENAMEFOLDER:
      return "RENAMEFOLDER";
    case SHCNE_ASSOCCHANGED:
      return "ASSOCCHANGED";
    default:
      return nullptr;
  }
}

}  // namespace

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, char* path) {
  if (!path) return E_INVALIDARG;
  path[0] = '\0';
  HRESULT error;
  // The mask strips CSIDL_FLAG_CREATE before the lookup: 0x801A is looked up as 0x1A.
  std::string folder = RemoveBackslashUnlessRoot(FolderPath(csidl & 0xFF, &error));
  if (folder.empty()) return error;
  if (folder.size() >= MAX_PATH) return HResultFromWin32(ERROR_FILENAME_EXCED_RANGE);
  if (!IsDirectory(folder)) {
    if (!(csidl & CSIDL_FLAG_CREATE)) return HResultFromWin32(ERROR_FILE_NOT_FOUND);
    if (DWORD code = CreateFolders(folder); code != ERROR_SUCCESS) return HResultFromWin32(code);
  }
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return S_OK;
}

BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int csidl, BOOL create) {
  return SHGetFolderPathA(owner, (csidl & 0xFF) | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0,
                          path) == S_OK
             ? 1
             : 0;
}

void SHChangeNotify(LONG event_id, UINT flags, const void* item1, const void* item2) {
  std::string detail;
  if (const char* name = EventName(event_id)) {
    detail = name;
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(event_id));
    detail = hex;
  }
  // The low byte of the flags tells the form of the items, so SHCNF_FLUSH may be combined with it:
  // 0x1001 still means paths. In another form the pointers are not strings and must not be read as
  // such.
  if ((flags & 0xFF) == SHCNF_PATHA) {
    for (const void* item : {item1, item2})
      if (item) detail += std::string(" ") + static_cast<const char*>(item);
  }
  AppendJournal("SHChangeNotify", detail);
}

}  // namespace platform
