// The registry of the simulated machine: the Win32 registry calls over one
// SQLite database, `registry.db` in the machine root.
//
// Every call follows the Win32 call of the same name: it returns the Windows
// error code as a LONG (ERROR_SUCCESS on success) and, as on Windows, does not
// touch GetLastError(). Each call is one transaction, so a process killed at
// any moment leaves every call that had returned intact; several processes may
// share the database: readers never wait (WAL), and a writing call (or a
// RegistryBatch) waits for the writer before it however long that takes, on
// the machine's writer lock `registry.db-lock`.
//
// Stored roots are HKEY_LOCAL_MACHINE and HKEY_USERS (and HKEY_DYN_DATA on the
// 95 family). The others are views:
//   HKEY_CURRENT_USER    = HKEY_USERS\<profile [Machine] User>
//   HKEY_CLASSES_ROOT    = HKEY_LOCAL_MACHINE\Software\Classes
//   HKEY_CURRENT_CONFIG  = HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current
// HKEY_PERFORMANCE_DATA is not simulated (ERROR_INVALID_HANDLE), nor is
// HKEY_DYN_DATA on NT.
//
// Names of keys and values are compared without regard to letter case (ASCII
// letters) and keep the case they were created with. Values keep their type
// and their raw bytes exactly as set (a REG_SZ set without its terminator is
// read back without one).
//
// The family (profile [Machine] Family) decides what Windows itself differs in:
//   - RegDeleteKeyA: on 95 a key is deleted with all its subkeys; on NT a key
//     that has subkeys is refused with ERROR_ACCESS_DENIED.
//   - RegQueryValueExA of the unset default value (empty name): on 95 it
//     succeeds as an empty REG_SZ (one NUL byte); on NT ERROR_FILE_NOT_FOUND.
//     RegEnumValueA lists the default value only when it was set, on both.
//   - Access rights are checked on NT only: a handle allows what its samDesired
//     asked for (KEY_READ, KEY_WRITE, KEY_SET_VALUE, ...) on its own key (a
//     subkey is opened, created or deleted through any handle), and when the profile
//     says the user is not an administrator (Admin=no), any write under
//     HKEY_LOCAL_MACHINE (so also through HKCR and HKCC) fails with
//     ERROR_ACCESS_DENIED: opening or creating with write access, creating a
//     key, setting or deleting a value, deleting a key. Reads succeed.
//
// Errors besides the Win32 ones: ERROR_BADDB when registry.db cannot be opened
// or is damaged, ERROR_CANTREAD / ERROR_CANTWRITE when SQLite fails a read or a
// write (also a lock held past SQLite's busy timeout by a process that does
// not take the writer lock, such as an SQLite shell). The
// SQLite text of the last such failure of this thread is RegistryErrorDetail().
//
// Fault injection: RegCreateKeyExA, RegSetValueExA, RegDeleteValueA and
// RegDeleteKeyA each count one FaultOp::RegistryWrite first and fail with the
// injected code (nothing changed) when it says so.
//
// Handles: a key handle stays valid until RegCloseKey, also when the machine of
// the process changes (it keeps referring to its own machine's database).
// Operations on a handle whose key was deleted meanwhile fail with
// ERROR_KEY_DELETED. Closing a predefined root is a no-op that succeeds.
// The calls may be made from any thread; they are serialised per machine.
#pragma once

#include <string>

#include "platform/windows_types.h"

namespace platform {

// Predefined keys (the handle values the setup data stores).
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_RESOURCE_LIST = 8;
constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr DWORD REG_QWORD = 11;

// Access rights (samDesired). The standard rights (DELETE, ...) and the
// GENERIC_* ones are accepted as numbers; files.h names some of them.
using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = 0x00020019;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;

// RegCreateKeyExA options and dispositions.
constexpr DWORD ERROR_CHILD_MUST_BE_VOLATILE = 1021;  // a stable key under a volatile one
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// How deep keys may lie, as on Windows: a key of a stored root is level 1
// (HKEY_CURRENT_USER\X is HKEY_USERS\<user>\X, level 2).
constexpr int kMaxKeyDepth = 512;

// Opens subkey `lpSubKey` of `hKey`, creating it and any missing parents.
// Null or empty lpSubKey opens hKey itself again. A leading backslash or an
// empty path component gives ERROR_BAD_PATHNAME. A key that would lie deeper
// than kMaxKeyDepth is refused with ERROR_INVALID_PARAMETER, as Windows
// refuses it, and nothing is created. lpClass (may be null) is
// stored for a new key. REG_OPTION_VOLATILE keys are removed by
// DeleteVolatileRegistryKeys (the machine's boot). *phkResult is set on success
// only; the caller closes it with RegCloseKey. lpdwDisposition may be null.
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, const char* lpClass,
                     DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                     HKEY* phkResult, DWORD* lpdwDisposition);

// Opens an existing subkey (null/empty: hKey itself again). ERROR_FILE_NOT_FOUND
// when it does not exist.
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   HKEY* phkResult);

// The old forms: full access, as Win32 defines them.
LONG RegCreateKeyA(HKEY hKey, const char* lpSubKey, HKEY* phkResult);
LONG RegOpenKeyA(HKEY hKey, const char* lpSubKey, HKEY* phkResult);

// ERROR_INVALID_HANDLE when hKey is not an open key.
LONG RegCloseKey(HKEY hKey);

// Reads a value of hKey (null or empty name: the default value).
// - lpType (may be null) receives the type.
// - lpData null: only *lpcbData receives the size in bytes (lpcbData may also
//   be null: an existence test).
// - lpData not null: lpcbData must not be null (else ERROR_INVALID_PARAMETER);
//   when *lpcbData is smaller than the data, ERROR_MORE_DATA with the size
//   needed in *lpcbData and lpData untouched; otherwise the bytes and their
//   count.
// ERROR_FILE_NOT_FOUND when there is no such value (see the family rule for the
// unset default value).
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData);

// Sets a value: `cbData` bytes of `lpData` (null only with cbData 0) as type
// `dwType`, stored exactly. Any type number is accepted, as on Windows.
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);

// ERROR_FILE_NOT_FOUND when the value does not exist.
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);

// Deletes subkey lpSubKey of hKey (family rule above). Empty lpSubKey deletes
// hKey's own key. A predefined root and the key behind a view cannot be
// deleted (ERROR_ACCESS_DENIED). Open handles to deleted keys then answer
// ERROR_KEY_DELETED.
LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey);

// Enumerates subkeys, sorted by name without regard to case (as NT lists
// them). *lpcchName: in, the buffer size in characters including the NUL;
// out, the name's length without it. Too small: ERROR_MORE_DATA.
// Past the last one: ERROR_NO_MORE_ITEMS. lpClass/lpcchClass and
// lpftLastWriteTime may be null.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved,
                   char* lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
// The old form: cchName is the buffer size including the NUL.
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName);

// Enumerates values in the order they were first set. The name buffer follows
// RegEnumKeyExA's rules; when it is too small, ERROR_MORE_DATA and as much of
// the name as fits (NUL-terminated) is stored. The data buffer follows
// RegQueryValueExA's rules (too small: ERROR_MORE_DATA, the name is still
// returned). Past the last one: ERROR_NO_MORE_ITEMS.
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// Facts about a key; every out pointer may be null. Name lengths are in
// characters without the NUL, data lengths in bytes. There is no security
// descriptor (size 0).
LONG RegQueryInfoKeyA(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD* lpReserved,
                      DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen,
                      DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// Every call is already durable when it returns; this only checks the handle.
LONG RegFlushKey(HKEY hKey);

// --- Beyond Win32: the machine's own use ---

// The canonical name of a predefined key ("HKEY_LOCAL_MACHINE"), or "" when
// `key` is not one.
std::string RootKeyName(HKEY key);
// The predefined key named `name`: the full name or its abbreviation (HKCR,
// HKCU, HKLM, HKU, HKCC, HKDD), any case. False when it names none.
bool RootKeyFromName(const std::string& name, HKEY* key);

// While an object of this kind lives, the calling thread's registry calls skip
// the access checks, as the system itself would: the machine's own tools
// (creating a standard machine, `kovo-machine reg import`, boot) use it. The
// engine never does. Objects nest.
class RegistryAsSystem {
 public:
  RegistryAsSystem();
  ~RegistryAsSystem();
  RegistryAsSystem(const RegistryAsSystem&) = delete;
  RegistryAsSystem& operator=(const RegistryAsSystem&) = delete;
};

// Groups the registry calls of the current machine made by this thread while
// it lives into one transaction: Commit() makes them durable at once; without
// Commit() (an exception, an early return) they are all undone. Used by
// import, so a file that fails half-way changes nothing. Other threads of the
// process must not use the registry meanwhile. Throws std::runtime_error when
// the database cannot be opened or the transaction cannot begin or commit.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();
  void Commit();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;

 private:
  bool open_ = false;
};

// Removes every key created with REG_OPTION_VOLATILE (what a restart does).
LONG DeleteVolatileRegistryKeys();

// Opens the current machine's registry and checks that it is one: the
// database opens and holds the registry's tables and stored roots (a missing
// registry.db is made afresh, as on first use). Returns ERROR_SUCCESS, or
// ERROR_BADDB for a damaged file or one that is no registry (then
// RegistryErrorDetail() says what SQLite found), or another registry error.
// Programs call it when they start, so a damaged registry is reported once and
// clearly, and not as calls that fail one by one later.
LONG CheckRegistry();

// The host file that holds the current machine's registry, for messages.
std::string RegistryFileName();

// The SQLite message of this thread's last ERROR_BADDB / ERROR_CANTREAD /
// ERROR_CANTWRITE, for tools that print it.
std::string RegistryErrorDetail();

}  // namespace platform
