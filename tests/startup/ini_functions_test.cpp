/*
 * Tests the number parser and the INI helpers built around it by writing values to files on a
 * temporary machine and reading them back. Each test that touches a file creates its own
 * TempMachine first, so keys never carry over between tests. Reads fall back to the caller's
 * default when a key is missing, or when its text is not a whole number in range.
 */
#include "startup/ini_functions.h"

#include <gtest/gtest.h>

#include "temp_machine.h"

namespace setup {
namespace {

const std::string kFile = "C:\\test.ini";

TEST(IniFunctions, NumberRule) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Hexadecimal text may use all 32 bits, so $FFFFFFFF wraps to -1, while decimal text must fit a
  // signed value and 2147483648 is refused. Leading blanks and a sign before the $ are accepted; a
  // sign or $ without digits is not.
  for (const Case& c : std::initializer_list<Case>{
           {"  12", true, 12},
           {"12 ", false, 0},  // a trailing blank is not part of a number
           {"$1F", true, 31},
           {"$FFFFFFFF", true, -1},
           {"-$10", true, -16},
           {"2147483647", true, INT32_MAX},
           {"2147483648", false, 0},
           {"-", false, 0},
           {"$", false, 0},
           {"1e3", false, 0},
       }) {
    std::int32_t v = 0;
    EXPECT_EQ(StrToInt32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniFunctions, GetIniIntParsesWholeNumbersOnly) {
  kovo_test::TempMachine machine;
  struct Case {
    const char* text;
    std::int32_t min, max, expected;
  };
  // Min and Max both 0 switch the range check off, which is why 42 passes. The default of -1 shows
  // each refusal: trailing letters, empty text, overflow, or 5 outside 1 to 4. INT32_MIN is still
  // a valid number.
  for (const Case& c : std::initializer_list<Case>{
           {"42", 0, 0, 42},
           {"$1F", 0, 0, 31},
           {"+9", 0, 0, 9},
           {"12ab", 0, 0, -1},
           {"", 0, 0, -1},
           {"99999999999", 0, 0, -1},
           {"5", 1, 4, -1},  // out of [Min, Max]
           {"3", 1, 4, 3},
           {"-2147483648", 0, 0, INT32_MIN},
       }) {
    // The same key is overwritten each round, so the read sees just this case's text.
    ASSERT_TRUE(SetIniString("S", "K", c.text, kFile));
    EXPECT_EQ(GetIniInt("S", "K", -1, c.min, c.max, kFile), c.expected) << c.text;
  }
}

TEST(IniFunctions, BoolsAndStrings) {
  kovo_test::TempMachine machine;
  EXPECT_EQ(GetIniString("S", "Missing", "def", kFile), "def");
  EXPECT_TRUE(SetIniBool("S", "B", true, kFile));
  EXPECT_EQ(GetIniString("S", "B", "", kFile), "1");
  EXPECT_TRUE(GetIniBool("S", "B", false, kFile));
  EXPECT_FALSE(GetIniBool("S", "Missing", false, kFile));
  EXPECT_TRUE(GetIniBool("S", "Missing", true, kFile));
  EXPECT_TRUE(SetIniString("S", "Long", std::string(2000, 'v'), kFile));
  // A read returns at most 1023 characters, although the write of 2000 succeeded.
  EXPECT_EQ(GetIniString("S", "Long", "", kFile).size(), 1023u);
}

TEST(IniFunctions, KeyExistsEvenWithTheProbeValuesOrEmpty) {
  kovo_test::TempMachine machine;
  // A lookup that trusted a single default value would take a stored value equal to that default
  // for a missing key. An empty value must count as present too.
  ASSERT_TRUE(SetIniString("S", "Probe", "x1234x", kFile));
  ASSERT_TRUE(SetIniString("S", "Empty", "", kFile));
  EXPECT_TRUE(IniKeyExists("S", "Probe", kFile));
  EXPECT_TRUE(IniKeyExists("S", "Empty", kFile));
  EXPECT_FALSE(IniKeyExists("S", "Absent", kFile));
  EXPECT_FALSE(IniKeyExists("Nope", "Probe", kFile));
}

TEST(IniFunctions, DeletingEntriesAndSections) {
  kovo_test::TempMachine machine;
  EXPECT_TRUE(IsIniSectionEmpty("S", kFile));
  ASSERT_TRUE(SetIniInt("S", "A", -5, kFile));
  ASSERT_TRUE(SetIniInt("S", "B", 6, kFile));
  EXPECT_FALSE(IsIniSectionEmpty("S", kFile));
  DeleteIniEntry("S", "A", kFile);
  EXPECT_FALSE(IniKeyExists("S", "A", kFile));
  // Deleting one key leaves its neighbour in the section readable.
  EXPECT_EQ(GetIniInt("S", "B", 0, 0, 0, kFile), 6);
  DeleteIniSection("S", kFile);
  EXPECT_TRUE(IsIniSectionEmpty("S", kFile));
}

TEST(IniFunctions, EmptyFilenameMeansWinIni) {
  kovo_test::TempMachine machine;
  ASSERT_TRUE(SetIniString("Kovo", "Key", "v", ""));
  EXPECT_EQ(GetIniString("Kovo", "Key", "", "win.ini"), "v");  // a bare name is in the Windows dir
}

}  // namespace
}  // namespace setup
