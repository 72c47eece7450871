// The unattended disk prompt and the services' installation.
#include "startup/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "temp_machine.h"
#include "test_services.h"

namespace setup {
namespace {

TEST(UnattendedDiskPrompt, TakesTheFirstListedFolderThatHoldsTheSliceElseCancels) {
  kovo_test::TempMachine machine;
  std::filesystem::create_directories(machine.drive_c() / "disk2");
  std::filesystem::create_directories(machine.drive_c() / "empty");
  std::ofstream(machine.drive_c() / "disk2" / "SETUP-2.bin") << "x";
  TUnattendedDiskPrompt prompt;
  std::string path = "C:\\src";
  ::setenv("KOVO_DISKS", "C:\\empty;;C:\\disk2;C:\\disk2", 1);
  testing::internal::CaptureStderr();
  // C:\empty exists but lacks the slice, the blank item between the semicolons is passed over, and
  // C:\disk2 matches. The result replaces the old path and gains a trailing backslash.
  EXPECT_TRUE(prompt.SelectDisk(2, "SETUP-2.bin", path));
  EXPECT_EQ(path, "C:\\disk2\\");
  EXPECT_FALSE(prompt.SelectDisk(3, "SETUP-3.bin", path));
  ::unsetenv("KOVO_DISKS");
  // With the variable unset there is no folder to try, so even the slice found before is
  // cancelled.
  EXPECT_FALSE(prompt.SelectDisk(2, "SETUP-2.bin", path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SelectDisk 2 SETUP-2.bin -> C:\\disk2\\\n"
            "SelectDisk 3 SETUP-3.bin -> cancel\n"
            "SelectDisk 2 SETUP-2.bin -> cancel\n");
}

TEST(Services, ScopesNestAndAMissingObjectStopsLoudly) {
  {
    kovo_test::TestServices outer;
    {
      kovo_test::TestServices inner;
      EXPECT_EQ(&Services().Script, &inner.script);
    }
    // Leaving the inner scope puts the outer object back, so scopes must end in reverse order.
    EXPECT_EQ(&Services().Script, &outer.script);
  }
  // The death test runs the call in a child process, so this one survives it.
  EXPECT_DEATH(Services(), "services are not installed");
}

}  // namespace
}  // namespace setup
