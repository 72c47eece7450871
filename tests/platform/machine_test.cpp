/*
 * Saves a setting through the current machine and reads it back, in other letter case, through a
 * second Machine on the same folder.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

#include "temp_machine.h"

TEST(Machine, ProfileSettingsPersist) {
  kovo_test::TempMachine m;
  platform::CurrentMachine().SetSetting("Faults", "write", "3:112");
  platform::Machine reread(m.root());
  EXPECT_EQ(reread.Setting("faults", "WRITE"), "3:112");
  EXPECT_TRUE(reread.IsNT());
}
