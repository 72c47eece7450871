// Files and directories of the simulated machine, as the Win32 calls of the
// same names. Every path goes through TranslatePath (paths.h), so its errors
// (ERROR_BAD_NETPATH, ERROR_INVALID_NAME, ...) come back from these calls too.
//
// How Windows file facts live on the host:
// - read-only = the owner write bit is clear; hidden, system and archive are
//   kept in the extended attribute user.kovo.attrib (a side store in the
//   machine root where the host file system has no extended attributes); a
//   file with no record is archive.
// - creation time is kept in user.kovo.ctime; without it, the last-write time.
//   FILETIME counts 100 ns since 1601 (UTC, as Windows keeps file times).
// - share modes are enforced between the handles of this process. Across
//   processes, a file is in use while another process holds an flock on it
//   (a running program, `kovo-machine hold`): opening it for writing,
//   deleting, renaming or replacing it fails with ERROR_SHARING_VIOLATION.
// - writes on a read-only drive fail with ERROR_WRITE_PROTECT; a write that
//   would pass the drive's free space fails with ERROR_DISK_FULL (drives.h).
// - faults.h: CreateFileA counts Open, ReadFile Read, WriteFile and CopyFileA
//   Write, MoveFile* Rename, DeleteFileA/RemoveDirectoryA Delete.
// - 8.3 aliases are fixed when this layer makes or renames an entry (extended
//   attribute user.kovo.short); entries made on the host directly get theirs
//   by the ~N rule in order of creation time, then name.
#pragma once

#include <string>

#include "platform/paths.h"
#include "platform/windows_types.h"

namespace platform {

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD DELETE = 0x00010000;

// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// Seeking.
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// MoveFileExA flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;
  DWORD dwReserved1 = 0;
  char cFileName[MAX_PATH] = {};
  char cAlternateFileName[14] = {};  // the 8.3 name; empty when the name is one already
};

// Opens or creates a file (directories cannot be opened: ERROR_ACCESS_DENIED).
// `lpSecurityAttributes` and `hTemplateFile` are ignored. `dwFlagsAndAttributes`
// gives the attributes of a new file (read-only, hidden, system, archive) and
// FILE_FLAG_DELETE_ON_CLOSE. Errors as Windows: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND (the folder is missing), ERROR_FILE_EXISTS (CREATE_NEW),
// ERROR_ACCESS_DENIED (writing a read-only file, a directory),
// ERROR_SHARING_VIOLATION, ERROR_WRITE_PROTECT. OPEN_ALWAYS and CREATE_ALWAYS
// on an existing file succeed with ERROR_ALREADY_EXISTS left as last error.
// Returns INVALID_HANDLE_VALUE on failure; close with CloseHandle (handles.h).
HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// `lpOverlapped` must be null. Reading at the end gives TRUE with 0 bytes.
// ERROR_ACCESS_DENIED when the handle lacks the access.
BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped);
// ERROR_DISK_FULL when the drive's free space is short: then nothing is written.
BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, void* lpOverlapped);
// Returns the new low 32 bits of the position (high bits in *lpDistanceToMoveHigh
// when given); INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK for a position
// before the start (with a high part, check GetLastError() as Win32 callers do).
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, DWORD* lpFileSizeHigh);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
// Times of an open file; any pointer may be null. SetFileTime needs write access.
BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime);
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);

// ERROR_ACCESS_DENIED for a read-only file or a directory, ERROR_SHARING_VIOLATION
// when open here without FILE_SHARE_DELETE or in use by another process.
BOOL DeleteFileA(const char* lpFileName);
// Renames a file or directory; fails with ERROR_ALREADY_EXISTS when the target
// exists. Across drives files are copied and the source deleted.
BOOL MoveFileA(const char* lpExistingFileName, const char* lpNewFileName);
// MOVEFILE_REPLACE_EXISTING replaces a target file (not a directory, not a
// read-only file: ERROR_ACCESS_DENIED). MOVEFILE_COPY_ALLOWED lets a file move
// across drives (else ERROR_NOT_SAME_DEVICE). MOVEFILE_DELAY_UNTIL_REBOOT: on
// NT appends the pair ("\??\" + source, "!\??\" + target, or "" to delete) to
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\PendingFileRenameOperations
// (the registry's error comes back, e.g. ERROR_ACCESS_DENIED for a user who is
// not an administrator); the files are not looked at. On the 95 family fails
// with ERROR_CALL_NOT_IMPLEMENTED. `lpNewFileName` null deletes (delayed only).
BOOL MoveFileExA(const char* lpExistingFileName, const char* lpNewFileName, DWORD dwFlags);
// Copies contents, attributes and last-write time. `bFailIfExists` gives
// ERROR_FILE_EXISTS when the target exists.
BOOL CopyFileA(const char* lpExistingFileName, const char* lpNewFileName, BOOL bFailIfExists);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND when the last component is
// missing, ERROR_PATH_NOT_FOUND when a folder on the way is missing.
// FILE_ATTRIBUTE_NORMAL alone when no other attribute is set.
DWORD GetFileAttributesA(const char* lpFileName);
// Sets read-only, hidden, system, archive (others ignored; NORMAL = none).
BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes);

// `lpFileName` is a folder plus a last component that may hold the wildcards
// '*' and '?' (Windows rules: "*.*" matches every name, also names without a
// dot; "x." matches "x"; a '?' may match nothing at the end of the name or of
// its extension; the 8.3 name is matched too). Folders give "." and ".." first
// (not at a drive root), then the entries in upper-case name order, as NTFS
// lists them; the list is taken at FindFirstFileA. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND
// when nothing matches, ERROR_PATH_NOT_FOUND when the folder is missing.
HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindClose(HANDLE hFindFile);
// True when `name` matches the wildcard `pattern` by the Windows rules (case ignored).
bool WildcardMatch(const std::string& pattern, const std::string& name);

// ERROR_ALREADY_EXISTS when anything of that name exists, ERROR_PATH_NOT_FOUND
// when the parent folder is missing. `lpSecurityAttributes` is ignored.
BOOL CreateDirectoryA(const char* lpPathName, void* lpSecurityAttributes);
// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a
// read-only folder, ERROR_SHARING_VIOLATION for the current directory.
BOOL RemoveDirectoryA(const char* lpPathName);

// True when another process holds an flock on the host file (it is "in use").
bool IsFileInUse(const std::filesystem::path& host);

}  // namespace platform
