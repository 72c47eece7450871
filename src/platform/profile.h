// The Windows profile (INI file) functions over real text files in the machine.
//
// Files: a name without a directory part ("setup.ini") means the Windows
// directory; any other name is a Windows path resolved like every other path
// of the machine (relative names against the current directory). Text is read
// with CRLF or LF line ends; a file written here keeps the line end it had
// (CRLF for a new file).
//
// Reading follows Windows: section and key names are compared without regard
// to letter case and without surrounding blanks; lines whose first non-blank
// character is ';' are comments; blank lines are ignored; of duplicate
// sections and duplicate keys the first one wins; a value loses its
// surrounding blanks and then one pair of matching surrounding quotes
// ("..." or '...').
//
// Writing changes only the lines it must (comments, blank lines and the order
// of everything else stay), writes the whole file to a temporary file beside it
// and renames that into place, so a crash leaves either the old or the new
// file, never half of one.
#pragma once

#include "platform/windows_types.h"

namespace platform {

// Copies into `buffer` (of `size` bytes):
//  - section and key given: the value, or `default_value` (null = "") with its
//    trailing blanks removed when the key is absent;
//  - section null: every section name, each NUL-terminated, and one more NUL;
//  - key null: every key name of the section the same way.
// Returns the characters copied, not counting the terminating NUL(s). When the
// buffer is too small the text is cut and NUL-terminated and the result is
// size - 1 (size - 2 for the two list forms, whose last name is then cut and
// followed by two NULs). A missing file reads as an empty one
// (last error ERROR_FILE_NOT_FOUND). size 0 copies nothing and returns 0.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                               char* buffer, DWORD size, const char* file_name);

// The value as an integer: optional blanks, a sign, then decimal digits, or
// "0x" and hexadecimal digits; reading stops at the first other character
// ("12ab" is 12, "ab" is 0). An absent key or an empty value gives
// `default_value`. A negative number comes back as its two's complement.
UINT GetPrivateProfileIntA(const char* section, const char* key, int default_value,
                           const char* file_name);

// Every "key=value" line of the section (a line without '=' as it stands;
// comments left out), each NUL-terminated, and one more NUL. Returns the
// characters copied without the final NUL; size - 2 when the buffer is too small.
DWORD GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                const char* file_name);

// Writes "key=value" into the section (created at the end of the file when
// missing, the key after the section's last entry when missing, the first
// matching key replaced otherwise). A null `value` deletes the key; a null
// `key` deletes the whole section (every section of that name). All three null
// only flushes (nothing is cached) and succeeds. A null section with a key
// fails with ERROR_INVALID_PARAMETER, and so does a section, key or value
// holding a line break (it would write lines nobody asked for). Deleting from a missing file
// succeeds and creates nothing. FALSE with the file system's error (ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED for a read-only file, ERROR_SHARING_VIOLATION for a file
// in use, ERROR_DISK_FULL, an injected fault) when the file cannot be written;
// the file is then unchanged.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name);

// The same functions on WIN.INI in the Windows directory.
DWORD GetProfileStringA(const char* section, const char* key, const char* default_value,
                        char* buffer, DWORD size);
UINT GetProfileIntA(const char* section, const char* key, int default_value);
BOOL WriteProfileStringA(const char* section, const char* key, const char* value);

}  // namespace platform
