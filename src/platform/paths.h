// Windows paths on the simulated machine: translation to host paths with
// confinement, full-path expansion, short (8.3) and long names, the current
// directory, and the read-only drive of the folder Setup was started from.
//
// Drive X: is the host folder the profile's [Drives] section names for it
// (default <root>/drives/x/); C: always exists. A Windows path accepts '/' as
// '\', is case-insensitive and case-preserving: each component is looked up
// case-insensitively among the existing entries (then by its short name), and
// a component that does not exist yet keeps the case it was given. ".." stops
// at the drive root and a symbolic link is followed only while it stays inside
// its drive, so no path reaches a host file outside the machine: a hostile
// path gets a Windows error instead.
//
// Errors left for GetLastError():
//   ERROR_BAD_NETPATH           UNC paths (\\server\share) and device paths (\\.\x)
//   ERROR_PATH_NOT_FOUND        a drive letter the machine does not have, an empty path
//   ERROR_INVALID_NAME          characters Windows refuses in names (< > : " | ? * and
//                               control characters), a misplaced ':'
//   ERROR_FILENAME_EXCED_RANGE  a full path of MAX_PATH characters or more, a component
//                               longer than 255
//   ERROR_ACCESS_DENIED         a symbolic link that leads out of its drive
//   ERROR_CANT_RESOLVE_FILENAME a loop of symbolic links
//   ERROR_NOT_READY             a drive whose host folder is missing (an empty drive)
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD MAX_PATH = 260;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;  // a loop of symbolic links

// A Windows path resolved on the machine.
struct TranslatedPath {
  std::string windows;         // full path, e.g. "C:\\Program Files\\App\\a.txt"; existing
                               // components carry their on-disk case
  std::filesystem::path host;  // the host path it maps to (inside its drive's folder)
  char drive = 'C';            // upper-case drive letter
  bool read_only = false;      // the drive refuses writes (ERROR_WRITE_PROTECT)
  bool exists = false;         // the host path exists (any kind of entry)
};

// Translates a Windows path (absolute, root-relative "\x", drive-relative "C:x"
// or relative to the current directory). Nothing needs to exist. On failure
// returns std::nullopt and sets the last error as listed above.
std::optional<TranslatedPath> TranslatePath(const std::string& windows_path);

// Convenience: the host path of `windows_path`, or std::nullopt (last error set).
std::optional<std::filesystem::path> HostPath(const std::string& windows_path);

// The Windows path of a host path that lies inside one of the machine's drives
// (the source drive included), or "" when it lies outside every drive.
std::string WindowsPathOfHost(const std::filesystem::path& host);

// Full-path expansion as Win32 does it, purely on the string: relative forms
// are made absolute against the current directory (or the drive's own current
// directory for "C:x"), '/' becomes '\', "." and ".." are applied (".." stops at
// the root), trailing dots and spaces of components are dropped. Returns the
// length copied (without the NUL), or the size needed (with the NUL) when
// `nBufferLength` is too small, or 0 with the last error set. `lpFilePart`
// (may be null) receives the start of the last component, or null when the
// path ends in '\'.
DWORD GetFullPathNameA(const char* lpFileName, DWORD nBufferLength, char* lpBuffer,
                       char** lpFilePart);
// std::string form of the above; "" on failure (last error set).
std::string GetFullPathName(const std::string& path);

// The 8.3 form of an existing path, each component by the ~N rule (a name that
// is already a valid 8.3 name stays as it is). Returns as GetFullPathNameA;
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when the path does not exist.
DWORD GetShortPathNameA(const char* lpszLongPath, char* lpszShortPath, DWORD cchBuffer);
// The long form of an existing path (short components replaced by the names on disk).
DWORD GetLongPathNameA(const char* lpszShortPath, char* lpszLongPath, DWORD cchBuffer);

// The process-wide current directory; it starts at "C:\". Each drive also keeps
// its own current directory for the drive-relative form "X:name".
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer);
std::string GetCurrentDirectory();
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing, ERROR_DIRECTORY for a file.
BOOL SetCurrentDirectoryA(const char* lpPathName);

// Makes the host folder `host_dir` (the folder holding the started Setup)
// reachable as a Windows path and returns that path. A folder inside one of the
// machine's drives gives its own Windows path. Any other folder becomes, for
// this process and the programs it starts, a read-only drive of type
// DRIVE_CDROM at the first free letter from D:, and its root ("D:\") is
// returned. Mapping the same folder again gives the same letter. Returns ""
// with ERROR_PATH_NOT_FOUND when `host_dir` is not an existing folder, or
// ERROR_NOT_ENOUGH_QUOTA when no letter is free.
std::string MapSourceFolder(const std::filesystem::path& host_dir);

// The 8.3 name that `long_name` gets in the host folder `host_dir` by the ~N
// rule ("Program Files" -> "PROGRA~1"); the name itself when it is a valid 8.3
// name already. Entries of the folder that collide get their numbers in order
// of creation.
std::string ShortNameIn(const std::filesystem::path& host_dir, const std::string& long_name);

// True when `name` is a valid 8.3 name as it stands (case ignored).
bool IsValid83Name(const std::string& name);

}  // namespace platform
