/*
 * Exercises loading a shared library through the Win32-style calls, from the first load to the use
 * of a handle that is no longer valid. The fixture puts a self-registering test library into the
 * system folder of a temporary machine. One test follows a single module through calls, registry
 * changes and reference counting, where each step relies on the state left by the last; the other
 * goes through paths that must be refused, each with its own error code.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pe_builder.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "temp_machine.h"

namespace {

// Gives each test a fresh machine with selfreg.dll in system32, where a load by bare name can find
// it. The machine member is constructed before SetUp runs, so its drive folder is there to copy
// into.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto system = machine.drive_c() / "WINNT" / "system32";
    std::filesystem::create_directories(system);
    std::filesystem::copy_file(KOVO_SELFREG_SO, system / "selfreg.dll");
  }
  kovo_test::TempMachine machine;
};

TEST_F(LibraryTest, LoadsCallsAndCountsReferences) {
  platform::SetErrorMode(platform::SEM_FAILCRITICALERRORS | platform::SEM_NOOPENFILEERRORBOX);
  platform::HMODULE m = platform::LoadLibraryA("C:\\WINNT\\SYSTEM32\\SELFREG.DLL");
  ASSERT_NE(m, nullptr) << platform::GetLastError();
  // A handle that a 32-bit script variable can hold.
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(m), std::uintptr_t{1} << 31);

  auto reg = reinterpret_cast<int (*)()>(platform::GetProcAddress(m, "DllRegisterServer"));
  auto calls = reinterpret_cast<int (*)()>(platform::GetProcAddress(m, "RegisterCalls"));
  auto add = reinterpret_cast<int (*)(int, int)>(platform::GetProcAddress(m, "AddTwo"));
  // Checked before the calls, because calling through a null function pointer would crash the
  // whole test program.
  ASSERT_TRUE(reg && calls && add);
  EXPECT_EQ(reg(), 0);
  EXPECT_EQ(add(40, 2), 42);
  // Its registration went through the machine's registry, bound at load time.
  platform::HKEY key;
  ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_CLASSES_ROOT, "KovoTest.SelfRegister", 0,
                                    platform::KEY_READ, &key),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
  auto unreg = reinterpret_cast<int (*)()>(platform::GetProcAddress(m, "DllUnregisterServer"));
  ASSERT_TRUE(unreg);
  EXPECT_EQ(unreg(), 0);
  EXPECT_NE(platform::RegOpenKeyExA(platform::HKEY_CLASSES_ROOT, "KovoTest.SelfRegister", 0,
                                    platform::KEY_READ, &key),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(reg(), 0);

  // The bare name is found in the system folder with ".dll" added, and it is the same
  // module: its state is shared and one more reference is counted.
  platform::HMODULE again = platform::LoadLibraryA("selfreg");
  EXPECT_EQ(again, m);
  EXPECT_EQ(calls(), 1);
  // Gives back one of the two references; m has to stay usable, which the next lookup shows.
  EXPECT_TRUE(platform::FreeLibrary(again));
  EXPECT_NE(platform::GetProcAddress(m, "AddTwo"), nullptr);

  EXPECT_EQ(platform::GetProcAddress(m, "DllInstall"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_PROC_NOT_FOUND);
  // Win32 takes such a small pointer value as an export ordinal, not as the address of a name, so
  // it must not be read as a string.
  EXPECT_EQ(platform::GetProcAddress(m, reinterpret_cast<const char*>(1)), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_PROC_NOT_FOUND);

  EXPECT_TRUE(platform::FreeLibrary(m));
  // The line above released the last reference. From here the handle must be turned down with an
  // error, and reg, calls, add and unreg must not be called any more.
  EXPECT_FALSE(platform::FreeLibrary(m));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
  EXPECT_EQ(platform::GetProcAddress(m, "AddTwo"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
}

TEST_F(LibraryTest, RefusesWhatIsNoLibraryOfThisMachine) {
  auto c = machine.drive_c();
  kovo_test::PeOptions pe;
  pe.dll = true;
  // A Windows DLL is refused just like the text file below: both exist, so the error is about the
  // format and not about a missing module.
  kovo_test::WritePe(c / "win32.dll", pe);
  std::ofstream(c / "notes.dll") << "not a library";
  struct Case {
    const char* name;
    platform::DWORD error;
  } cases[] = {
      {"C:\\win32.dll", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\notes.dll", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\missing.dll", platform::ERROR_MOD_NOT_FOUND},
      {"missing", platform::ERROR_MOD_NOT_FOUND},
      {"C:\\..\\..\\..\\..\\lib\\x86_64-linux-gnu\\libc.so.6", platform::ERROR_MOD_NOT_FOUND},
      {"\\\\server\\share\\x.dll", platform::ERROR_BAD_NETPATH},
  };
  for (const auto& k : cases) {
    // Several neighbouring cases expect the same code, so without this reset a load that set no
    // error could pass on the code left by the case before.
    platform::SetLastError(0);
    EXPECT_EQ(platform::LoadLibraryA(k.name), nullptr) << k.name;
    EXPECT_EQ(platform::GetLastError(), k.error) << k.name;
  }
}

}  // namespace
