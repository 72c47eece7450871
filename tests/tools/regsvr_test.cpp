// The registration program as the machine's start runs it: from RunOnce, with
// "/REG", registering what its list names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "platform/restart.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

bool ClassKey(const char* key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

TEST(RegistrationProgram, RegistersItsListAtTheNextStart) {
  kovo_test::TempMachine machine;
  const fs::path c = machine.drive_c();
  fs::create_directories(c / "App");
  fs::copy_file(kovo_test::ProgramPath("kovo-regsvr"), c / "WINNT" / "ks-00001.exe");
  fs::copy_file(KOVO_SELFREG_SO, c / "App" / "selfreg.dll");
  fs::copy_file(KOVO_SOURCE_DIR "/tests/platform/fixtures/kovo_test.tlb", c / "App" / "kovo.tlb");
  std::ofstream(c / "WINNT" / "ks-00001.lst", std::ios::binary)
      << "* List of files to be registered on the next reboot. DO NOT EDIT! *\r\n\r\n"
         "[s]C:\\App\\selfreg.dll\r\n[t]C:\\App\\kovo.tlb\r\n[s]C:\\App\\missing.dll\r\n";
  HKEY run_once;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", &run_once),
            ERROR_SUCCESS);
  const std::string command = "\"C:\\WINNT\\ks-00001.exe\" /REG";
  RegSetValueExA(run_once, "KovoSetupRegFile.0000000001", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(run_once);

  const BootResult boot = RunBootWork();
  EXPECT_TRUE(ClassKey("KovoTest.SelfRegister"));
  EXPECT_TRUE(ClassKey("TypeLib\\{6F1C3A2E-9B4D-4E21-8A7F-2C5D0E9B1A34}\\2.5\\409\\win32"));
  // A file that cannot be registered does not stop the others; the list goes,
  // the program stays for the uninstaller.
  EXPECT_FALSE(fs::exists(c / "WINNT" / "ks-00001.lst"));
  EXPECT_TRUE(fs::exists(c / "WINNT" / "ks-00001.exe"));
  std::string all;
  for (const std::string& e : boot.errors) all += e + "\n";
  for (const std::string& d : boot.done) all += d + "\n";
  EXPECT_NE(all.find("ks-00001.exe"), std::string::npos) << all;
}

}  // namespace
