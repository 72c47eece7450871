// Fuzzes the boot work's readers: the delayed moves of NT
// (PendingFileRenameOperations, REG_MULTI_SZ) and the [rename] section of the
// 95 family's WININIT.INI. Whatever they name, the moves stay inside the
// machine: a host folder beside it, reachable only through a symbolic link
// that leads out of drive C:, keeps its one file, and the machine's own files
// stay. Drive C: is put back from a copy before every input.
//
// Input: one byte (even: the rest is the registry value's data; odd: the rest
// is WININIT.INI), then the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_machine.h"
#include "platform/registry.h"
#include "platform/restart.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root, g_drive, g_pristine, g_outside;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_boot: %s\n", what.c_str());
  std::abort();
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = kovo_fuzz::UseFuzzMachine("boot");
  g_drive = g_root / "drives" / "c";
  g_outside = g_root / "outside";
  fs::create_directories(g_outside);
  Write(g_outside / "keep.txt", "outside");
  fs::create_directories(g_drive / "boot" / "sub");
  Write(g_drive / "boot" / "a.txt", "a");
  Write(g_drive / "boot" / "b.dll", "b");
  Write(g_drive / "boot" / "sub" / "c.txt", "c");
  fs::create_directory_symlink(g_outside, g_drive / "boot" / "out");
  fs::create_directory_symlink("../../..", g_drive / "boot" / "up");
  g_pristine = g_root / "pristine-c";
  fs::copy(g_drive, g_pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fs::remove_all(g_drive);
  fs::copy(g_pristine, g_drive, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  Write(g_root / "journal.log", "");
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    platform::RegistryAsSystem system;
    // The registry comes back too: the value is set and consumed inside a
    // batch that is never committed.
    platform::RegistryBatch scratch;
    if (data[0] % 2 == 0) {
      platform::HKEY key = 0;
      if (platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE,
                                    "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                    nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr) != platform::ERROR_SUCCESS ||
          platform::RegSetValueExA(key, "PendingFileRenameOperations", 0, platform::REG_MULTI_SZ,
                                   reinterpret_cast<const platform::BYTE*>(bytes.data()),
                                   static_cast<platform::DWORD>(bytes.size())) !=
              platform::ERROR_SUCCESS)
        Fail("cannot set the delayed moves");
      platform::RegCloseKey(key);
    } else {
      Write(g_drive / "WINNT" / "WININIT.INI", bytes);
    }
    const platform::BootResult result = platform::RunBootWork();
    // Running one input by hand: what the boot did.
    if (std::getenv("KOVO_FUZZ_VERBOSE"))
      for (const auto* lines : {&result.done, &result.errors})
        for (const std::string& line : *lines) std::fprintf(stderr, "boot: %s\n", line.c_str());
  }
  if (Contents(g_outside / "keep.txt") != "outside" ||
      std::distance(fs::directory_iterator(g_outside), fs::directory_iterator()) != 1)
    Fail("the boot work changed a host folder outside the machine");
  for (const char* own : {"machine.ini", "registry.db"})
    if (!fs::exists(g_root / own)) Fail(std::string("the boot work removed ") + own);
  return 0;
}
