/*
 * Checks the drive calls against a temporary machine whose drive table is written as settings
 * before each test. The tests then read the same three drives back in different ways: as a bit
 * mask and a list, as types, as free space, and as volume facts. A drive's answers come from its
 * setting, while the folder behind it decides whether it counts as ready. Error checks read
 * GetLastError directly after the failing call, before another call can change it.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine& m = CurrentMachine();
    // Fields are type, capacity, free bytes, folder and label. The fourth places A: at
    // root/floppy, which is never created, so A: is listed but not ready.
    m.SetSetting("Drives", "A", "removable,1457664,1457664,floppy");
    m.SetSetting("Drives", "C", "fixed,2147483648,1073741824,,SYSTEM");
    m.SetSetting("Drives", "F", "cdrom,650000000,0");
    // F: names no folder, so it uses drives/f, which must exist for its space query to succeed.
    fs::create_directories(m_.root() / "drives" / "f");
  }
  kovo_test::TempMachine m_;
};

TEST_F(DrivesTest, DriveListAndTypes) {
  // Bit 0 is A:, so A:, C: and F: give 1 + 4 + 32 = 37.
  EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 2) | (1u << 5));
  char buf[64];
  DWORD n = GetLogicalDriveStringsA(sizeof buf, buf);
  // Three names of four bytes make 12; the closing NUL is not counted here but is in the 13 below.
  EXPECT_EQ(std::string(buf, n), std::string("A:\\\0C:\\\0F:\\\0", 12));
  EXPECT_EQ(GetLogicalDriveStringsA(5, buf), 13u);  // too small: the size needed

  EXPECT_EQ(GetDriveTypeA("A:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveTypeA("c:"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_FIXED);  // the current drive
  EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeA("Q:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(FindDrive('a')->host_root, m_.root() / "floppy");
}

TEST_F(DrivesTest, FreeSpaceFromTheProfile) {
  DWORD spc, bps, free_clusters, total_clusters;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &total_clusters));
  EXPECT_EQ(std::uint64_t{spc} * bps * free_clusters, 1073741824u);
  EXPECT_EQ(std::uint64_t{spc} * bps * total_clusters, 2147483648u);
  ULARGE_INTEGER avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINNT\\SYSTEM32", &avail, &total, &free));
  EXPECT_EQ(avail.QuadPart, 1073741824u);
  EXPECT_EQ(total.QuadPart, 2147483648u);
  // A free figure of 0 means the host's, never more than the capacity.
  ASSERT_TRUE(GetDiskFreeSpaceExA("F:\\", &avail, &total, nullptr));
  EXPECT_EQ(total.QuadPart, 650000000u);
  EXPECT_LE(avail.QuadPart, total.QuadPart);

  EXPECT_FALSE(GetDiskFreeSpaceA("A:\\", &spc, &bps, &free_clusters, &total_clusters));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);  // no folder behind A: - like an empty drive
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &free_clusters, &total_clusters));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(DrivesTest, VolumeInformation) {
  char label[32], fsname[16];
  DWORD serial = 0, maxlen = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &maxlen, &flags, fsname,
                                    sizeof fsname));
  EXPECT_STREQ(label, "SYSTEM");
  EXPECT_STREQ(fsname, "NTFS");
  EXPECT_EQ(maxlen, 255u);
  DWORD again = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(again, serial);
  ASSERT_TRUE(
      GetVolumeInformationA("F:\\", nullptr, 0, nullptr, nullptr, &flags, fsname, sizeof fsname));
  EXPECT_STREQ(fsname, "CDFS");
  EXPECT_TRUE(flags & FILE_READ_ONLY_VOLUME);
  // "SYSTEM" needs 7 bytes with its NUL, so 3 are too few.
  EXPECT_FALSE(GetVolumeInformationA("C:\\", label, 3, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
}

}  // namespace
