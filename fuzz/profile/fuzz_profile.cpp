// Fuzzes the INI reader and writer: any file must read without fault, and a
// write must change its own key and nothing else that was readable before.
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_init.h"
#include "platform/profile.h"

namespace {

using platform::DWORD;

std::filesystem::path g_ini;  // host path of C:\WINNT\fuzz.ini

std::vector<std::string> List(const char* section) {
  std::vector<char> buf(1 << 16);
  DWORD n = platform::GetPrivateProfileStringA(section, nullptr, "", buf.data(),
                                               static_cast<DWORD>(buf.size()), "fuzz.ini");
  std::vector<std::string> items;
  for (DWORD i = 0; i < n && buf[i]; i += static_cast<DWORD>(items.back().size()) + 1)
    items.emplace_back(buf.data() + i);
  return items;
}

std::string Value(const std::string& section, const std::string& key) {
  std::vector<char> buf(1 << 16);
  DWORD n = platform::GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01", buf.data(),
                                               static_cast<DWORD>(buf.size()), "fuzz.ini");
  return std::string(buf.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kovo-fuzz-profile-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  platform::CreateStandardMachine(dir, {});
  platform::UseMachine(dir);
  g_ini = std::filesystem::path(dir) / "drives" / "c" / "WINNT" / "fuzz.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(g_ini, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::vector<std::string> sections = List(nullptr);
  std::map<std::pair<std::string, std::string>, std::string> before;
  for (const std::string& section : sections)
    for (const std::string& key : List(section.c_str()))
      before.emplace(std::make_pair(section, key), Value(section, key));
  char buf[4096];
  for (const std::string& section : sections)
    platform::GetPrivateProfileSectionA(section.c_str(), buf, sizeof buf, "fuzz.ini");

  const std::string target = sections.empty() ? "kovo section" : sections.front();
  if (target.find_first_of("\r\n") != std::string::npos) return 0;
  if (!platform::WritePrivateProfileStringA(target.c_str(), "kovo", "written", "fuzz.ini"))
    std::abort();
  if (Value(target, "kovo") != "written") std::abort();
  for (auto& [where, value] : before) {
    std::string key = where.second;
    key.erase(0, key.find_first_not_of(" \t\r"));
    key.erase(key.find_last_not_of(" \t\r") + 1);
    if (key.size() == 4 && strncasecmp(key.c_str(), "kovo", 4) == 0) continue;
    // Names are compared without case: a later "Kovo" section or key of the
    // same name as the target reads the same as before too.
    if (Value(where.first, where.second) != value) std::abort();
  }
  return 0;
}
