// Registry readers and key deletion for the engine and the script library.
// `key` is an open key handle (or a predefined root); it is never closed here.
// The readers never raise: a missing value or a read error gives false.
#pragma once

#include <string>

#include "platform/windows_types.h"

namespace setup {

// The names of the predefined keys, indexed by handle value - 80000000 hex.
extern const char* const RootKeyNames[7];
// The name of a predefined key for error messages ("" when it is none).
std::string RootKeyNameOf(platform::HKEY key);

// A REG_SZ or REG_EXPAND_SZ value (not expanded), without its terminator.
bool RegQueryStringValue(platform::HKEY key, const std::string& name, std::string& result);
// A REG_MULTI_SZ value without its last byte: the zero bytes between the
// strings stay, and so does the one ending the last string.
bool RegQueryMultiStringValue(platform::HKEY key, const std::string& name, std::string& result);
// An empty name asks for the default value, which counts only when it was set
// (also on the 95 family, where a plain query of it always succeeds).
bool RegValueExists(platform::HKEY key, const std::string& name);
// Deletes subkey `name` of `key` with everything below it, on both families.
bool RegDeleteKeyIncludingSubkeys(platform::HKEY key, const std::string& name);

}  // namespace setup
