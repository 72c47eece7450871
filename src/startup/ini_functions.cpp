/*
 * Reads and writes INI values through the Windows profile calls, choosing WIN.INI when the
 * filename is empty. Reading is layered: GetIniBool uses GetIniInt, which takes text from
 * GetIniString and converts it with StrToInt32. The typed writers turn their value into text and
 * end in WriteProfile, and so do the deletions, which pass null pointers to it.
 */
#include "startup/ini_functions.h"

#include <vector>

#include "platform/profile.h"

namespace setup {

namespace {

// An empty key is passed as an empty string, never as null, because a null key would make the
// profile call return the names of all keys in the section.
const char* KeyOrNull(const std::string& s) { return s.c_str(); }

// Reads into a buffer of `size` bytes, as the routines' callers size them.
std::string ReadProfile(const std::string& section, const std::string& key,
                        const std::string& default_value, const std::string& filename,
                        std::size_t size) {
  std::vector<char> buffer(size, '\0');
  platform::DWORD n;
  if (filename.empty())
    n = platform::GetProfileStringA(section.c_str(), KeyOrNull(key), default_value.c_str(),
                                    buffer.data(), static_cast<platform::DWORD>(size));
  else
    n = platform::GetPrivateProfileStringA(section.c_str(), KeyOrNull(key), default_value.c_str(),
                                           buffer.data(), static_cast<platform::DWORD>(size),
                                           filename.c_str());
  // Keeps the length inside the buffer with one byte left for the terminator, and copes with a
  // size of 0.
  if (n >= size) n = static_cast<platform::DWORD>(size ? size - 1 : 0);
  return std::string(buffer.data(), n);
}

// Takes raw pointers because null has a meaning here: a null value deletes the key, a null key
// deletes the whole section.
bool WriteProfile(const char* section, const char* key, const char* value,
                  const std::string& filename) {
  if (filename.empty()) return platform::WriteProfileStringA(section, key, value) != 0;
  return platform::WritePrivateProfileStringA(section, key, value, filename.c_str()) != 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// On failure `value` is left untouched. "$FFFFFFFF" and "-$1" both give -1, "-2147483648" is
// accepted, and "2147483648" is refused.
bool StrToInt32(const std::string& text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // A text with no digits, such as "", "-" or "$", is not a number.
  if (i >= text.size()) return false;
  std::uint64_t n = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    n = n * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Checking after each digit keeps n far below the 64-bit limit, however long the text is.
    if (n > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Hexadecimal covers all 32 bits, as a Windows profile writer would store them.
    auto bits = static_cast<std::uint32_t>(n);
    if (negative) bits = ~bits + 1;
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  // The negative range reaches one further than the positive one.
  if (negative ? n > 0x80000000ull : n > 0x7FFFFFFFull) return false;
  // The negation runs in 64 bits because 2147483648 does not fit a signed 32-bit number before its
  // sign is changed.
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(n))
                   : static_cast<std::int32_t>(n);
  return true;
}

std::string GetIniString(const std::string& section, const std::string& key,
                         const std::string& default_value, const std::string& filename) {
  return ReadProfile(section, key, default_value, filename, 1024);
}

std::int32_t GetIniInt(const std::string& section, const std::string& key,
                       std::int32_t default_value, std::int32_t min, std::int32_t max,
                       const std::string& filename) {
  // With an empty default, an absent key and a key with an empty value look alike, and both give
  // default_value.
  std::string text = GetIniString(section, key, "", filename);
  if (text.empty()) return default_value;
  std::int32_t n;
  if (!StrToInt32(text, n)) return default_value;
  // A number out of range is replaced by the default, not moved to the nearest limit. Equal limits
  // switch the test off.
  if (min != max && (n < min || n > max)) return default_value;
  return n;
}

bool GetIniBool(const std::string& section, const std::string& key, bool default_value,
                const std::string& filename) {
  // Equal limits accept every number, so any non-zero value is true. Text such as "yes" is not a
  // number and gives the default.
  return GetIniInt(section, key, default_value ? 1 : 0, 0, 0, filename) != 0;
}

bool IniKeyExists(const std::string& section, const std::string& key, const std::string& filename) {
  // Two different defaults: a value equal to one of them cannot equal both.
  if (ReadProfile(section, key, "x1234x", filename, 8) != "x1234x") return true;
  return ReadProfile(section, key, "x5678x", filename, 8) != "x5678x";
}

bool IsIniSectionEmpty(const std::string& section, const std::string& filename) {
  // A null key asks for the key names, so a leading NUL means there are none. A list cut at 256
  // bytes does no harm, as only the first byte is read.
  std::vector<char> buffer(256, '\0');
  if (filename.empty())
    platform::GetProfileStringA(section.c_str(), nullptr, "", buffer.data(), 256);
  else
    platform::GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(), 256,
                                       filename.c_str());
  return buffer[0] == '\0';
}

bool SetIniString(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& filename) {
  return WriteProfile(section.c_str(), key.c_str(), value.c_str(), filename);
}

bool SetIniInt(const std::string& section, const std::string& key, std::int32_t value,
               const std::string& filename) {
  return SetIniString(section, key, std::to_string(value), filename);
}

bool SetIniBool(const std::string& section, const std::string& key, bool value,
                const std::string& filename) {
  return SetIniInt(section, key, value ? 1 : 0, filename);
}

void DeleteIniEntry(const std::string& section, const std::string& key,
                    const std::string& filename) {
  WriteProfile(section.c_str(), key.c_str(), nullptr, filename);
}

void DeleteIniSection(const std::string& section, const std::string& filename) {
  WriteProfile(section.c_str(), nullptr, nullptr, filename);
}

}  // namespace setup
