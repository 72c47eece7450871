// The running Windows version and the test of a setup's or an entry's version
// limits against it.
#pragma once

#include <cstdint>
#include <string>

#include "startup/setup_records.h"

namespace setup {

enum TInstallOnThisVersionResult : std::uint8_t {
  irInstall,
  irNotOnThisPlatform,
  irVerTooLow,
  irVerTooHigh,
};

extern bool IsNT;
// major shl 24 or minor shl 16 or the low 16 bits of the build number.
extern std::uint32_t WindowsVersion;
// NT only: service pack major shl 8 or minor; 0 otherwise or when unknown.
extern std::uint16_t NTServicePackLevel;
extern bool IsWin4OrLater;

// Fills IsNT, WindowsVersion, NTServicePackLevel and IsWin4OrLater from the
// machine. Never fails: what cannot be found stays 0.
void GetWindowsVersion();

TInstallOnThisVersionResult InstallOnThisVersion(const TSetupVersionData& MinVersion,
                                                 const TSetupVersionData& OnlyBelowVersion);

// "4.0", "4.10.1998", "4.0.1381 Service Pack 6", ...
std::string VersionToStr(std::uint32_t Version, std::uint16_t ServicePack);

}  // namespace setup
