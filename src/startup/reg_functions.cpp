/*
 * Reads, deletes and counts through the platform's registry calls. The string readers share one
 * routine that checks the stored type before fetching any data, and the shared-file counter uses
 * the plain string reader for counts kept as text. Failures come back as false, except that the
 * counter throws when its key cannot be opened or created. Handles passed in stay open; those
 * opened here are closed by the function that opened them.
 */
#include "startup/reg_functions.h"

#include <vector>

#include "platform/registry.h"
#include "startup/exceptions.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/version_checks.h"

namespace setup {

const char* const RootKeyNames[7] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

std::string RootKeyNameOf(platform::HKEY key) {
  // The range check keeps the index within 0 to 6: 80000002 hex gives index 2, HKEY_LOCAL_MACHINE.
  if (key >= 0x80000000u && key <= 0x80000006u) return RootKeyNames[key - 0x80000000u];
  return "";
}

namespace {

// Asks twice: first for type and size alone, then for the data into a buffer of that size. A value
// of another type gives false and leaves `result` untouched.
bool QueryTypedString(platform::HKEY key, const std::string& name, std::string& result,
                      bool multi) {
  platform::DWORD type = 0, size = 0;
  if (platform::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) !=
      platform::ERROR_SUCCESS)
    return false;
  bool type_ok = multi ? type == platform::REG_MULTI_SZ
                       : (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ);
  if (!type_ok) return false;
  // One byte has room for a terminator at most, so this counts as an empty string that was found,
  // not as a failure.
  if (size < 2) {
    result.clear();
    return true;
  }
  std::vector<platform::BYTE> buffer(size);
  // `size` goes in as the buffer's capacity and comes back as the bytes stored. If the value
  // outgrew the buffer since the first query, the call fails. The zero test keeps `size - 1` below
  // from wrapping around.
  if (platform::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, buffer.data(), &size) !=
          platform::ERROR_SUCCESS ||
      size == 0)
    return false;
  // Drops one byte: the 4 bytes of "abc" and its terminator give a string of length 3.
  result.assign(reinterpret_cast<const char*>(buffer.data()), size - 1);
  return true;
}

}  // namespace

bool RegQueryStringValue(platform::HKEY key, const std::string& name, std::string& result) {
  return QueryTypedString(key, name, result, false);
}

bool RegQueryMultiStringValue(platform::HKEY key, const std::string& name, std::string& result) {
  return QueryTypedString(key, name, result, true);
}

bool RegValueExists(platform::HKEY key, const std::string& name) {
  if (platform::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) !=
      platform::ERROR_SUCCESS)
    return false;
  if (!name.empty()) return true;
  // The 95 family answers the query for an unset default value too; only the
  // value list tells whether it was set.
  for (platform::DWORD i = 0;; ++i) {
    // Room for one character and a terminator is enough to tell an empty name from any other.
    // `len` is set anew on each pass because the call overwrites it. Running out of values ends
    // the loop with false.
    char value_name[2] = {};
    platform::DWORD len = sizeof(value_name);
    platform::LONG r =
        platform::RegEnumValueA(key, i, value_name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r != platform::ERROR_SUCCESS && r != platform::ERROR_MORE_DATA) return false;
    if (r == platform::ERROR_SUCCESS && value_name[0] == '\0') return true;
    // ERROR_MORE_DATA always comes with a name that did not fit: not empty.
  }
}

bool RegDeleteKeyIncludingSubkeys(platform::HKEY key, const std::string& name) {
  // RegDeleteKeyA on NT refuses a key that still has subkeys, so they are removed first, depth
  // first. The 95 family deletes the whole tree in the single call at the end.
  if (IsNT) {
    platform::HKEY sub;
    if (platform::RegOpenKeyExA(key, name.c_str(), 0,
                                platform::KEY_QUERY_VALUE | platform::KEY_ENUMERATE_SUB_KEYS,
                                &sub) != platform::ERROR_SUCCESS)
      return false;
    platform::DWORD max_len = 0;
    if (platform::RegQueryInfoKeyA(sub, nullptr, nullptr, nullptr, nullptr, &max_len, nullptr,
                                   nullptr, nullptr, nullptr, nullptr,
                                   nullptr) == platform::ERROR_SUCCESS) {
      if (max_len < 1) max_len = 1;
      std::vector<char> buffer(max_len + 1);
      platform::DWORD i = 0;
      for (;;) {
        // The call replaces `len` with the length of the name found, so the full capacity must be
        // restored for each subkey.
        platform::DWORD len = max_len + 1;
        if (platform::RegEnumKeyExA(sub, i, buffer.data(), &len, nullptr, nullptr, nullptr,
                                    nullptr) != platform::ERROR_SUCCESS)
          break;
        // A deleted subkey lets the next one move to index i.
        if (!RegDeleteKeyIncludingSubkeys(sub, std::string(buffer.data(), len))) ++i;
      }
    }
    // Reached also when some subkeys could not be deleted; the final delete then fails and reports
    // false to the caller.
    platform::RegCloseKey(sub);
  }
  return platform::RegDeleteKeyA(key, name.c_str()) == platform::ERROR_SUCCESS;
}

// IncrementSharedCount lives here, beside the other registry routines, so
// that this file alone talks to the registry.
void IncrementSharedCount(const std::string& filename, bool already_existed) {
  static const char kSharedDLLs[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  platform::HKEY key;
  platform::DWORD disposition = 0;
  if (platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, kSharedDLLs, 0, nullptr,
                                platform::REG_OPTION_NON_VOLATILE,
                                platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE, nullptr, &key,
                                &disposition) != platform::ERROR_SUCCESS)
    throw Exception(FmtSetupMessage(msgErrorRegOpenKey, {RootKeyNames[2], kSharedDLLs}));
  std::int32_t count = 0;
  // A new value, or one that can't be read as a count, is written as REG_DWORD; a readable count
  // keeps its stored type.
  platform::DWORD write_type = platform::REG_DWORD;
  platform::DWORD type = 0, size = 0;
  if (platform::RegQueryValueExA(key, filename.c_str(), nullptr, &type, nullptr, &size) ==
      platform::ERROR_SUCCESS) {
    if (type == platform::REG_SZ) {
      std::string text;
      std::int32_t n;
      if (RegQueryStringValue(key, filename, text) && StrToInt32(text, n)) {
        count = n;
        write_type = platform::REG_SZ;
      }
    } else if ((type == platform::REG_BINARY && size >= 1 && size <= 4) ||
               (type == platform::REG_DWORD && size == 4)) {
      // Zero-filled so that a binary count shorter than 4 bytes reads as little-endian with high
      // bytes 0: bytes 01 02 give 513. It is written back as 4 bytes.
      platform::BYTE bytes[4] = {};
      platform::DWORD got = size;
      if (platform::RegQueryValueExA(key, filename.c_str(), nullptr, nullptr, bytes, &got) ==
          platform::ERROR_SUCCESS) {
        count = static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                          static_cast<std::uint32_t>(bytes[3]) << 24);
        if (type == platform::REG_BINARY) write_type = platform::REG_BINARY;
      }
    }
  }
  if (count < 0) count = 0;
  // A file that was there without a count is taken to have one user already, so its first count
  // becomes 2; a new file gets 1.
  if (count == 0 && already_existed) count = 1;
  ++count;
  if (write_type == platform::REG_SZ) {
    std::string text = std::to_string(count);
    platform::RegSetValueExA(key, filename.c_str(), 0, platform::REG_SZ,
                             reinterpret_cast<const platform::BYTE*>(text.c_str()),
                             static_cast<platform::DWORD>(text.size() + 1));
  } else {
    const auto u = static_cast<std::uint32_t>(count);
    const platform::BYTE bytes[4] = {
        static_cast<platform::BYTE>(u), static_cast<platform::BYTE>(u >> 8),
        static_cast<platform::BYTE>(u >> 16), static_cast<platform::BYTE>(u >> 24)};
    platform::RegSetValueExA(key, filename.c_str(), 0, write_type, bytes, 4);
  }
  platform::RegCloseKey(key);
}

}  // namespace setup
