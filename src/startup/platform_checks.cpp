/*
 * Answers questions about the running system by asking the platform directly. The administrator
 * check first needs the platform family, since it goes through the service control manager only on
 * NT. Answers are worked out anew on each call, except the major version, which is kept.
 */
#include "startup/platform_checks.h"

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/mutex.h"
#include "platform/system_info.h"
#include "startup/version_checks.h"

namespace setup {

bool IsAdminLoggedOn() {
  if (!UsingWinNT()) return true;
  platform::SC_HANDLE h = platform::OpenSCManagerA(
      nullptr, nullptr,
      platform::GENERIC_READ | platform::GENERIC_WRITE | platform::GENERIC_EXECUTE);
  if (!h) return false;
  platform::CloseServiceHandle(h);
  return true;
}

bool CheckForMutexes(const std::string& names) {
  std::size_t p = 0;
  // A trailing comma leaves `p` equal to the length; that last pass sees an empty name and skips
  // it.
  while (p <= names.size()) {
    std::size_t comma = names.find(',', p);
    std::string name = names.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
    std::size_t b = 0, e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ') --e;
    name = name.substr(b, e - b);
    if (!name.empty()) {
      platform::HANDLE h = platform::OpenMutexA(platform::SYNCHRONIZE, 0, name.c_str());
      if (h) {
        // Only the mutex's existence matters, and a handle left open would keep it alive after its
        // owner ends.
        platform::CloseHandle(h);
        return true;
      }
    }
    if (comma == std::string::npos) break;
    p = comma + 1;
  }
  return false;
}

bool UsingWinNT() {
  platform::OSVERSIONINFOA info;
  return platform::GetVersionExA(&info) && info.dwPlatformId == platform::VER_PLATFORM_WIN32_NT;
}

namespace {
bool MajorVersionIs4OrMore() {
  // Determined once per run, as the window layer asks it often.
  static const bool value = (platform::GetVersion() & 0xFF) >= 4;
  return value;
}
}  // namespace

bool UsingWindows4() { return MajorVersionIs4OrMore(); }
bool UsingNewGUI() { return MajorVersionIs4OrMore(); }

}  // namespace setup
