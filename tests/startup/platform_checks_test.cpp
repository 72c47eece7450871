/*
 * Checks the Windows version, admin and mutex functions against simulated machines. A TempMachine
 * sets up the system to be seen, GetWindowsVersion reads it into globals such as IsNT and
 * WindowsVersion, and InstallOnThisVersion judges an entry's version limits by them. The order
 * matters: the machine must exist before the version is read, and the version must be read again
 * for each new machine.
 */
#include "startup/platform_checks.h"

#include <gtest/gtest.h>

#include "platform/handles.h"
#include "platform/mutex.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup {
namespace {

// Packs major and minor into a byte each and the build into the low 16 bits: V(4, 0, 1381) is
// 0x04000565. A larger part would spill into the one above it.
constexpr std::uint32_t V(std::uint32_t major, std::uint32_t minor, std::uint32_t build = 0) {
  return major << 24 | minor << 16 | build;
}

// The family left at 0 counts as unsupported when this is the minimum; as the upper limit, 0 means
// no limit.
TSetupVersionData Win(std::uint32_t v) { return {v, 0, 0}; }
// The service pack has its number in the high byte and its minor number in the low one, so 0x601
// is SP6.1.
TSetupVersionData NT(std::uint32_t v, std::uint16_t sp = 0) { return {0, v, sp}; }

struct MachineFacts {
  const char* windows;
  bool nt;
  std::uint32_t version;
  std::uint16_t service_pack;
};

TEST(PlatformChecks, VersionFactsOfTheStandardMachines) {
  for (const MachineFacts& m : std::initializer_list<MachineFacts>{
           {"win95", false, V(4, 0, 950), 0},
           {"win98", false, V(4, 10, 1998), 0},
           {"nt4", true, V(4, 0, 1381), 0x600},
           {"win2000", true, V(5, 0, 2195), 0x400},
       }) {
    // Lives for one pass of the loop, so each row starts on its own machine.
    kovo_test::TempMachine machine(platform::MachineOptions{m.windows});
    GetWindowsVersion();
    EXPECT_EQ(IsNT, m.nt) << m.windows;
    EXPECT_EQ(UsingWinNT(), m.nt) << m.windows;
    EXPECT_EQ(WindowsVersion, m.version) << m.windows;
    EXPECT_EQ(NTServicePackLevel, m.service_pack) << m.windows;
    EXPECT_TRUE(IsWin4OrLater) << m.windows;
    EXPECT_TRUE(IsAdminLoggedOn()) << m.windows;
  }
}

struct VersionCase {
  const char* windows;
  TSetupVersionData min, below;
  TInstallOnThisVersionResult expected;
  const char* why;
};

TEST(PlatformChecks, InstallOnThisVersionOnEachMachine) {
  const VersionCase cases[] = {
      {"nt4", NT(0), NT(V(5, 0)), irNotOnThisPlatform, "no NT version at all"},
      {"nt4", NT(V(4, 0), 0x500), NT(0), irInstall, "SP5 needed, SP6 installed"},
      {"nt4", NT(V(4, 0), 0x601), NT(0), irVerTooLow, "SP6.1 needed"},
      {"nt4", NT(V(4, 0, 1382)), NT(0), irVerTooLow, "build 1382 needed"},
      {"nt4", NT(V(3, 51), 0x700), NT(0), irInstall, "an older major.minor ignores its SP"},
      {"nt4", Win(V(4, 0)), NT(0), irNotOnThisPlatform, "only for the 95 family"},
      {"win2000", NT(V(4, 0)), NT(V(5, 0)), irVerTooHigh, "below 5.0 without a build"},
      {"win2000", NT(V(4, 0)), NT(V(5, 0), 0x500), irInstall, "below 5.0 SP5, SP4 installed"},
      {"win2000", NT(V(4, 0)), NT(V(5, 0), 0x400), irVerTooHigh, "below SP4, SP4 installed"},
      {"win2000", NT(V(4, 0)), NT(V(5, 1)), irInstall, "below 5.1"},
      {"win98", Win(V(4, 0)), Win(V(4, 10)), irVerTooHigh, "below 4.10 without a build"},
      {"win98", Win(V(4, 0)), Win(V(4, 10, 2000)), irInstall, "below build 2000"},
      {"win98", Win(V(4, 0)), Win(V(4, 10, 1998)), irVerTooHigh, "below its own build"},
      {"win95", Win(V(4, 10)), Win(0), irVerTooLow, "4.10 needed"},
      {"win95", Win(V(4, 0)), Win(0), irInstall, "4.0 needed"},
      {"win95", NT(V(4, 0)), NT(0), irNotOnThisPlatform, "only for NT"},
  };
  for (const VersionCase& c : cases) {
    kovo_test::TempMachine machine(platform::MachineOptions{c.windows});
    GetWindowsVersion();
    EXPECT_EQ(InstallOnThisVersion(c.min, c.below), c.expected) << c.windows << ": " << c.why;
  }
}

TEST(PlatformChecks, AdminRightsOnNTOnly) {
  {
    kovo_test::TempMachine machine(platform::MachineOptions{"nt4", false});
    // GetWindowsVersion is not called in this test, so IsAdminLoggedOn has to find out the Windows
    // family without help from here.
    EXPECT_FALSE(IsAdminLoggedOn());
  }
  {
    kovo_test::TempMachine machine(platform::MachineOptions{"win98", false});
    EXPECT_TRUE(IsAdminLoggedOn());  // the 95 family has no such rights
  }
}

TEST(PlatformChecks, CheckForMutexesSplitsAtCommasAndTrims) {
  kovo_test::TempMachine machine;
  EXPECT_FALSE(CheckForMutexes("KovoApp"));
  // Created without taking ownership (the 0), as the check is about the name existing and not
  // about who holds the mutex.
  platform::HANDLE h = platform::CreateMutexA(nullptr, 0, "KovoApp");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(CheckForMutexes("KovoApp"));
  EXPECT_TRUE(CheckForMutexes("Other , KovoApp ,Third"));
  // Empty parts between commas are skipped and do not end the search.
  EXPECT_TRUE(CheckForMutexes(",,  KovoApp"));
  EXPECT_FALSE(CheckForMutexes("kovoapp"));  // names are case-sensitive
  EXPECT_FALSE(CheckForMutexes(" , Other,"));
  EXPECT_FALSE(CheckForMutexes(""));
  // Closing the last handle destroys the mutex, so the same name must no longer be found.
  platform::CloseHandle(h);
  EXPECT_FALSE(CheckForMutexes("KovoApp"));
}

}  // namespace
}  // namespace setup
