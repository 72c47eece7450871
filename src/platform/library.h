// Libraries on the simulated machine: a library is a host shared object in the
// machine, loaded with dlopen; so a self-registering library is an ".so" that
// exports DllRegisterServer / DllUnregisterServer.
//
// Module handles are small numbers (as the 32-bit script library needs them),
// one per loaded file: loading the same file again gives the same handle and
// counts one more reference; FreeLibrary unloads it with the last reference.
#pragma once

#include <cstdint>

#include "platform/windows_types.h"

namespace platform {

// Win32 declares INT_PTR (*)(); the generic void (*)() lets callers cast it to
// the export's real type without a cast-function-type warning.
using FARPROC = void (*)();

// Error mode flags; SetErrorMode stores them and returns the previous mode.
// The machine shows no system error boxes, so they change nothing else.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
UINT SetErrorMode(UINT uMode);

// Loads the library at the Windows path `lpLibFileName`. A name without a
// folder is looked for in the current directory, the system directory and the
// Windows directory; a name without an extension is tried with ".dll" first.
// Returns the module handle, or null with the last error:
//   ERROR_MOD_NOT_FOUND   no such file, or a library it needs is missing
//   ERROR_BAD_EXE_FORMAT  a Windows (PE) library, or a file that is no shared object
//   the path translation's error for a path outside the machine (paths.h)
HMODULE LoadLibraryA(const char* lpLibFileName);

// The exported function `lpProcName` of the module, or null with
// ERROR_PROC_NOT_FOUND (ERROR_INVALID_HANDLE for a module that is not loaded).
// Export ordinals (a name pointer below 0x10000) are not supported and give
// ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName);

// Drops one reference; FALSE with ERROR_INVALID_HANDLE for a module that is
// not loaded.
BOOL FreeLibrary(HMODULE hModule);

}  // namespace platform
