/*
 * Checks the registry helpers against the registry of a temporary machine, once as win95 and once
 * as nt4. The fixture starts the machine and then reads its version, so the version globals match
 * it before a test body runs. The tests write keys and values through the platform calls and read
 * them back through the helpers, so the two sides check each other.
 */
#include "startup/reg_functions.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup {
namespace {

platform::HKEY Create(platform::HKEY root, const char* path) {
  platform::HKEY key = 0;
  EXPECT_EQ(platform::RegCreateKeyExA(root, path, 0, nullptr, 0, platform::KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr),
            platform::ERROR_SUCCESS);
  return key;
}

// The stored size is exactly data.size(), so callers count the terminating null themselves, as in
// std::string("text\0", 5). A failed ASSERT here leaves this helper but not the calling test.
void Set(platform::HKEY key, const char* name, platform::DWORD type, const std::string& data) {
  ASSERT_EQ(platform::RegSetValueExA(key, name, 0, type,
                                     reinterpret_cast<const platform::BYTE*>(data.data()),
                                     static_cast<platform::DWORD>(data.size())),
            platform::ERROR_SUCCESS);
}

class RegFunctions : public ::testing::TestWithParam<const char*> {
 protected:
  RegFunctions() : machine_(platform::MachineOptions{GetParam()}) { GetWindowsVersion(); }
  kovo_test::TempMachine machine_;
};

TEST_P(RegFunctions, StringReadersCheckTheType) {
  platform::HKEY key = Create(platform::HKEY_CURRENT_USER, "Software\\Kovo");
  Set(key, "sz", platform::REG_SZ, std::string("text\0", 5));
  Set(key, "expand", platform::REG_EXPAND_SZ, std::string("%TEMP%\0", 7));
  Set(key, "empty", platform::REG_SZ, std::string("\0", 1));
  Set(key, "multi", platform::REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  Set(key, "dword", platform::REG_DWORD, std::string(4, '\x01'));
  std::string s = "unchanged";
  EXPECT_TRUE(RegQueryStringValue(key, "sz", s));
  EXPECT_EQ(s, "text");
  EXPECT_TRUE(RegQueryStringValue(key, "expand", s));
  EXPECT_EQ(s, "%TEMP%");  // not expanded
  EXPECT_TRUE(RegQueryStringValue(key, "empty", s));
  EXPECT_EQ(s, "");
  // The empty value has just overwritten s, so the marker is set again to show that the three
  // failing reads leave the output alone.
  s = "unchanged";
  EXPECT_FALSE(RegQueryStringValue(key, "multi", s));
  EXPECT_FALSE(RegQueryStringValue(key, "dword", s));
  EXPECT_FALSE(RegQueryStringValue(key, "absent", s));
  EXPECT_EQ(s, "unchanged");
  EXPECT_TRUE(RegQueryMultiStringValue(key, "multi", s));
  // The five stored bytes come back as four: each string keeps its own null, and the null that
  // ends the list is dropped.
  EXPECT_EQ(s, std::string("a\0b\0", 4));
  EXPECT_FALSE(RegQueryMultiStringValue(key, "sz", s));
  platform::RegCloseKey(key);
}

TEST_P(RegFunctions, DefaultValueExistsOnlyWhenSet) {
  platform::HKEY key = Create(platform::HKEY_CURRENT_USER, "Software\\Kovo");
  Set(key, "named", platform::REG_SZ, std::string("x\0", 2));
  EXPECT_TRUE(RegValueExists(key, "named"));
  EXPECT_FALSE(RegValueExists(key, "other"));
  // The key exists and holds a named value, yet its default value, addressed by the empty name,
  // counts as absent until it is written below.
  EXPECT_FALSE(RegValueExists(key, ""));
  Set(key, "", platform::REG_SZ, std::string("d\0", 2));
  EXPECT_TRUE(RegValueExists(key, ""));
  platform::RegCloseKey(key);
}

TEST_P(RegFunctions, DeleteKeyIncludingSubkeys) {
  // A2\Deep lies two levels below Kovo\A's parent, so deletion has to recurse and not just clear
  // direct children.
  for (const char* path :
       {"Software\\Kovo\\A\\A1", "Software\\Kovo\\A\\A2\\Deep", "Software\\Kovo\\B"})
    platform::RegCloseKey(Create(platform::HKEY_CURRENT_USER, path));
  EXPECT_TRUE(RegDeleteKeyIncludingSubkeys(platform::HKEY_CURRENT_USER, "Software\\Kovo"));
  platform::HKEY key;
  EXPECT_EQ(platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, "Software\\Kovo", 0,
                                    platform::KEY_READ, &key),
            platform::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RegDeleteKeyIncludingSubkeys(platform::HKEY_CURRENT_USER, "Software\\Kovo"));
}

INSTANTIATE_TEST_SUITE_P(Families, RegFunctions, ::testing::Values("win95", "nt4"));

TEST(RootKeyNames, ByHandle) {
  EXPECT_EQ(RootKeyNameOf(platform::HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(RootKeyNameOf(platform::HKEY_DYN_DATA), "HKEY_DYN_DATA");
  // A handle without a known root name gives an empty string.
  EXPECT_EQ(RootKeyNameOf(0x80000007u), "");
}

}  // namespace
}  // namespace setup
