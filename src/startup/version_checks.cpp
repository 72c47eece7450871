/*
 * Reads the running Windows version into globals and tests version limits against them.
 * GetWindowsVersion has to run before InstallOnThisVersion, which otherwise compares against
 * zeros. Versions are packed with the major number in the top byte, so plain integer comparison
 * orders them; service packs are kept apart and compared separately.
 */
#include "startup/version_checks.h"

#include <cstdio>

#include "platform/registry.h"
#include "platform/system_info.h"

namespace setup {

bool IsNT = false;
std::uint32_t WindowsVersion = 0;
std::uint16_t NTServicePackLevel = 0;
bool IsWin4OrLater = false;

namespace {

// NT 4.0 keeps its service pack only in the registry.
std::uint16_t NT4ServicePack() {
  using namespace platform;
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  DWORD type = 0, value = 0, size = sizeof value;
  LONG result =
      RegQueryValueExA(key, "CSDVersion", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return 0;
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

}  // namespace

void GetWindowsVersion() {
  using namespace platform;
  IsNT = false;
  WindowsVersion = 0;
  NTServicePackLevel = 0;
  IsWin4OrLater = false;
  OSVERSIONINFOA info;
  if (!GetVersionExA(&info)) return;
  IsNT = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  // 4.10.1998 becomes 0x040A07CE. The build is cut to 16 bits because Windows 9x repeats the
  // version numbers in its upper half.
  WindowsVersion = (info.dwMajorVersion << 24) | ((info.dwMinorVersion & 0xFF) << 16) |
                   (info.dwBuildNumber & 0xFFFF);
  IsWin4OrLater = WindowsVersion >= 0x04000000u;
  if (!IsNT) return;
  if (info.dwMajorVersion >= 5) {
    OSVERSIONINFOEXA ex;
    if (GetVersionExA(&ex))
      NTServicePackLevel =
          static_cast<std::uint16_t>((ex.wServicePackMajor << 8) | (ex.wServicePackMinor & 0xFF));
  } else if (info.dwMajorVersion == 4) {
    NTServicePackLevel = NT4ServicePack();
  }
}

TInstallOnThisVersionResult InstallOnThisVersion(const TSetupVersionData& MinVersion,
                                                 const TSetupVersionData& OnlyBelowVersion) {
  const std::uint32_t v = WindowsVersion;
  const std::uint32_t m = IsNT ? MinVersion.NTVersion : MinVersion.WinVersion;
  const std::uint32_t b = IsNT ? OnlyBelowVersion.NTVersion : OnlyBelowVersion.WinVersion;
  // A minimum of 0 excludes the platform family altogether, whatever the upper limit says.
  if (m == 0) return irNotOnThisPlatform;
  if (v < m) return irVerTooLow;
  // The service pack counts only when major and minor are equal: a minimum of 4.0 with pack 4 does
  // not hold back 5.0.
  if (IsNT && (v >> 16) == (m >> 16) && MinVersion.NTServicePack > NTServicePackLevel)
    return irVerTooLow;
  if (b != 0) {
    // A limit without a build ignores the running build: for b 0x04000000, 4.0.1381 is compared as
    // 0x04000000 instead of exceeding it.
    const std::uint32_t vb = (b & 0xFFFF) == 0 ? v & 0xFFFF0000u : v;
    if (!IsNT) {
      if (vb >= b) return irVerTooHigh;
    } else {
      // Equality passes here because the service pack settles it next: a limit of pack 4 admits
      // pack 3 and refuses pack 4.
      if (vb > b) return irVerTooHigh;
      if ((v >> 16) == (b >> 16) && !(OnlyBelowVersion.NTServicePack > NTServicePackLevel))
        return irVerTooHigh;
    }
  }
  return irInstall;
}

std::string VersionToStr(std::uint32_t Version, std::uint16_t ServicePack) {
  const unsigned major = Version >> 24, minor = (Version >> 16) & 0xFF, build = Version & 0xFFFF;
  char buf[64];
  if (minor % 10 == 0)
    std::snprintf(buf, sizeof buf, "%u.%u", major, minor / 10);
  else
    std::snprintf(buf, sizeof buf, "%u.%02u", major, minor);
  std::string s = buf;
  if (build != 0) s.append(".").append(std::to_string(build));
  if (ServicePack != 0) {
    // 0x0600 gives "Service Pack 6", 0x0601 gives "Service Pack 6.1".
    s.append(" Service Pack ").append(std::to_string(ServicePack >> 8));
    if ((ServicePack & 0xFF) != 0) s.append(".").append(std::to_string(ServicePack & 0xFF));
  }
  return s;
}

}  // namespace setup
