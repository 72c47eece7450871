// The routines log processing (TUninstallLog::PerformUninstall) uses for its
// records, for the uninstaller and for tests.
#pragma once

#include <string>

#include "startup/install_support.h"

namespace setup {

// Lowers the file's count under HKLM\...\SharedDLLs; true when it reached
// zero (the value is then deleted) or false while other programs still use
// the file or it has no count. Raises msgErrorRegOpenKey when the key
// cannot be opened.
bool DecrementSharedCount(const std::string& filename);

// Calls the library's DllUnregisterServer; true when it reports success.
bool UnregisterServer(const std::string& filename);

// The machine has no type-library support yet: always false.
bool UnregisterTypeLib(const std::string& filename);

// Removes the empty directory `dir`, first waiting (up to 20 x 250 ms) while
// a directory in `removed` that lies inside it still shows up. Adds `dir` to
// `removed` on success, else to `failed` when given.
bool DeleteDirWithWait(const std::string& dir, TSimpleStringList& removed,
                       TSimpleStringList* failed);

}  // namespace setup
