// INI file access for the engine and the script library.
//
// An empty Filename means the system's WIN.INI (the profile calls); any other
// name goes through the private-profile calls with that file. Readers never
// raise: an unreadable file behaves like a missing key.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The value (at most 1023 characters), or Default when the key is absent.
std::string GetIniString(const std::string& section, const std::string& key,
                         const std::string& default_value, const std::string& filename);
// The value as a 32-bit number (decimal with sign, or "$" hex, leading blanks
// allowed, nothing after it). Default when absent, not a number, or outside
// [Min, Max] while Min and Max differ.
std::int32_t GetIniInt(const std::string& section, const std::string& key,
                       std::int32_t default_value, std::int32_t min, std::int32_t max,
                       const std::string& filename);
bool GetIniBool(const std::string& section, const std::string& key, bool default_value,
                const std::string& filename);
bool IniKeyExists(const std::string& section, const std::string& key, const std::string& filename);
bool IsIniSectionEmpty(const std::string& section, const std::string& filename);

// Writers: true when the system call succeeded.
bool SetIniString(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& filename);
bool SetIniInt(const std::string& section, const std::string& key, std::int32_t value,
               const std::string& filename);
bool SetIniBool(const std::string& section, const std::string& key, bool value,
                const std::string& filename);
// Deleting writes; their failures are not reported.
void DeleteIniEntry(const std::string& section, const std::string& key,
                    const std::string& filename);
void DeleteIniSection(const std::string& section, const std::string& filename);

// The number rule of GetIniInt: optional leading blanks, then "+"/"-" and
// decimal digits, or "$" and hexadecimal digits; the whole text must be used
// and the value must fit 32 bits signed.
bool StrToInt32(const std::string& text, std::int32_t& value);

}  // namespace setup
