#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/last_error.h"
#include "temp_machine.h"

namespace {

using namespace platform;

std::string Expand(const char* text) {
  char buf[256];
  DWORD n = ExpandEnvironmentStringsA(text, buf, sizeof buf);
  EXPECT_GT(n, 0u);
  return buf;
}

TEST(Environment, ProfileVariablesAndChanges) {
  kovo_test::TempMachine machine;
  char buf[32];
  EXPECT_EQ(GetEnvironmentVariableA("SYSTEMROOT", buf, sizeof buf), 8u);  // case ignored
  EXPECT_STREQ(buf, "C:\\WINNT");
  // Too small: the size needed with its NUL, nothing copied.
  EXPECT_EQ(GetEnvironmentVariableA("SystemRoot", buf, 8), 9u);
  EXPECT_EQ(GetEnvironmentVariableA("NoSuchVar", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  EXPECT_TRUE(SetEnvironmentVariableA("MyVar", "one"));
  EXPECT_TRUE(SetEnvironmentVariableA("MYVAR", "two"));  // the same variable
  EXPECT_EQ(GetEnvironmentString("myvar"), "two");
  EXPECT_TRUE(SetEnvironmentVariableA("myvar", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("MyVar", buf, sizeof buf), 0u);
  EXPECT_FALSE(SetEnvironmentVariableA("a=b", "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A fresh machine starts again from its own profile.
  SetEnvironmentVariableA("TEMP", "D:\\Changed");
  kovo_test::TempMachine other(MachineOptions{"win95"});
  EXPECT_EQ(GetEnvironmentString("TEMP"), "C:\\WINDOWS\\TEMP");
}

TEST(Environment, ExpandsLikeWindows) {
  kovo_test::TempMachine machine;
  SetEnvironmentVariableA("Y", "why");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%SystemRoot%\\system32", "C:\\WINNT\\system32"},
      {"%windir%%y%", "C:\\WINNTwhy"},
      {"%unset%", "%unset%"},
      {"%unset%y%", "%unsetwhy"},  // the second '%' starts a new name
      {"100%", "100%"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
  // The size needed, NUL included, whatever the buffer.
  EXPECT_EQ(ExpandEnvironmentStringsA("%windir%", nullptr, 0), 9u);
}

}  // namespace
