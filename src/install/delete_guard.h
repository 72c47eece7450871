// The targets no delete may touch, whatever a setup's entries or a log say:
// an entry whose name expands to nothing (a constant that came out empty), a
// drive root, the Windows or system directory or a folder above them, and the
// registry's roots and the keys Windows itself owns. Install-time deletes,
// uninstall-time delete records and log processing all ask here first.
#pragma once

#include <string>

#include "platform/windows_types.h"
#include "startup/exceptions.h"

namespace setup {

// True for "", a drive root ("C:", "C:\"), a UNC share root, the Windows or
// system directory or any folder above them; also for a wildcard pattern
// that matches every name in such a folder ("C:\WINDOWS\*.*"). Relative
// parts and "/" are resolved first; letter case does not count.
bool IsUnsafeDeleteTarget(const std::string& path);

// True for an empty subkey (the root itself), a top-level key under any root
// but HKEY_CLASSES_ROOT ("Software", "System"), and the keys Windows and the
// uninstall machinery share between programs (the Uninstall and SharedDLLs
// keys and the keys above them, "Software\Classes", HKEY_CLASSES_ROOT\CLSID,
// ...).
bool IsUnsafeDeleteKey(platform::HKEY root, const std::string& subkey);

// The refusal: its text names the target and says access is denied.
class EUnsafeDeleteTarget : public Exception {
 public:
  explicit EUnsafeDeleteTarget(const std::string& path);
  EUnsafeDeleteTarget(platform::HKEY root, const std::string& subkey);
};

}  // namespace setup
