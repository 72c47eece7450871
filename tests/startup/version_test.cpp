/*
 * Checks how version limits are applied, how versions are shown as text and how the running
 * version is detected. V and SP pack numbers the way the version globals hold them. Pretend writes
 * those globals directly for the limit rules, while GetWindowsVersion fills them from a temporary
 * machine in the last test.
 */
#include <gtest/gtest.h>

#include "startup/version_checks.h"
#include "temp_machine.h"

namespace {

using namespace setup;

// Packs a version so that plain integer comparison orders it by major, minor and build: V(4, 10,
// 1998) is 0x040A07CE. The build must fit in 16 bits, or it would run into the minor number.
constexpr std::uint32_t V(unsigned major, unsigned minor, unsigned build = 0) {
  return major << 24 | minor << 16 | build;
}
constexpr std::uint16_t SP(unsigned major, unsigned minor = 0) {
  return static_cast<std::uint16_t>(major << 8 | minor);
}

struct Running {
  bool nt;
  std::uint32_t version;
  std::uint16_t sp;
};

void Pretend(const Running& r) {
  IsNT = r.nt;
  WindowsVersion = r.version;
  NTServicePackLevel = r.sp;
}

TEST(InstallOnThisVersion, FollowsTheLimitRules) {
  const Running nt4sp6{true, V(4, 0, 1381), SP(6)};
  const Running nt5{true, V(5, 0, 2195), 0};
  const Running win98{false, V(4, 10, 1998), 0};
  const TSetupVersionData any{V(4, 0), V(4, 0), 0};
  const TSetupVersionData none{};
  // A minimum is inclusive and an upper limit exclusive. An upper limit without a build ignores
  // the running build, so 5.0.2195 is not below 5.0, but 4.10.1998 is below 4.10.2000. The service
  // pack decides just between equal versions: NT 5.0 without one passes a minimum of 4.0 SP6.
  struct Case {
    const char* name;
    Running running;
    TSetupVersionData min, below;
    TInstallOnThisVersionResult result;
  } cases[] = {
      {"nt_min_zero", nt4sp6, {V(4, 0), 0, 0}, {0, V(9, 0), 0}, irNotOnThisPlatform},
      {"win_min_zero", win98, {0, V(4, 0), 0}, none, irNotOnThisPlatform},
      {"plain", nt4sp6, any, none, irInstall},
      {"nt_sp5_passes", nt4sp6, {0, V(4, 0), SP(5)}, none, irInstall},
      {"nt_sp6_1_fails", nt4sp6, {0, V(4, 0), SP(6, 1)}, none, irVerTooLow},
      {"nt_build_fails", nt4sp6, {0, V(4, 0, 1382), 0}, none, irVerTooLow},
      {"nt_sp_other_major_ignored", nt5, {0, V(4, 0), SP(6)}, none, irInstall},
      {"nt_upper_no_build", nt5, any, {0, V(5, 0), 0}, irVerTooHigh},
      {"nt_upper_sp_passes", nt5, any, {0, V(5, 0), SP(1)}, irInstall},
      {"nt_upper_same_sp", nt4sp6, any, {0, V(4, 0), SP(6)}, irVerTooHigh},
      {"nt_upper_higher_major", nt4sp6, any, {0, V(5, 0), 0}, irInstall},
      {"nt_upper_lower", nt5, any, {0, V(4, 0), 0}, irVerTooHigh},
      {"win_upper_no_build", win98, any, {V(4, 10), 0, 0}, irVerTooHigh},
      {"win_upper_build_passes", win98, any, {V(4, 10, 2000), 0, 0}, irInstall},
      {"win_upper_equal_build", win98, any, {V(4, 10, 1998), 0, 0}, irVerTooHigh},
      {"win_too_low", win98, {V(4, 90), V(4, 0), 0}, none, irVerTooLow},
      {"unknown_version", Running{false, 0, 0}, any, none, irVerTooLow},
  };
  for (const Case& c : cases) {
    Pretend(c.running);
    EXPECT_EQ(InstallOnThisVersion(c.min, c.below), c.result) << c.name;
  }
}

TEST(VersionToStr, ShowsMinorBuildAndServicePack) {
  // The minor number counts as two digits with a trailing zero dropped, so 10 gives 4.1 and 1
  // gives 4.01. A zero build or service pack is left out.
  struct Case {
    std::uint32_t version;
    std::uint16_t sp;
    const char* text;
  } cases[] = {
      {V(4, 0), 0, "4.0"},
      {V(4, 10), 0, "4.1"},
      {V(4, 1), 0, "4.01"},
      {V(4, 51), 0, "4.51"},
      {V(4, 0, 1381), 0, "4.0.1381"},
      {V(4, 0, 1381), SP(6), "4.0.1381 Service Pack 6"},
      {V(5, 0), SP(6, 1), "5.0 Service Pack 6.1"},
      {0, 0, "0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionToStr(c.version, c.sp), c.text);
}

TEST(GetWindowsVersion, ReadsTheMachine) {
  struct Case {
    const char* windows;
    bool nt;
    std::uint32_t version;
    std::uint16_t sp;
  } cases[] = {
      {"win95", false, V(4, 0, 950), 0},
      {"win98", false, V(4, 10, 1998), 0},
      {"nt4", true, V(4, 0, 1381), SP(6)},
      {"win2000", true, V(5, 0, 2195), SP(4)},
  };
  for (const Case& c : cases) {
    platform::MachineOptions o;
    o.windows = c.windows;
    // Each case gets its own machine, which must exist before GetWindowsVersion reads it.
    kovo_test::TempMachine machine(o);
    GetWindowsVersion();
    EXPECT_EQ(IsNT, c.nt) << c.windows;
    EXPECT_EQ(WindowsVersion, c.version) << c.windows;
    EXPECT_EQ(NTServicePackLevel, c.sp) << c.windows;
    EXPECT_TRUE(IsWin4OrLater);
  }
}

}  // namespace
