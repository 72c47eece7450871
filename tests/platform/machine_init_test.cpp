/*
 * Builds standard machines in temporary folders and checks what programs would see on them:
 * version numbers, folders, environment, registry and service manager rights. A table of four
 * Windows versions drives the main test, so one body covers both the 9x and the NT family and
 * branches only where they differ. Further tests cover replacing an existing machine, refusing to
 * touch a foreign folder, and the first use of an empty folder. That last one runs the
 * command-line tool in new processes, because the state under test is that of a process without a
 * machine.
 */
#include "platform/machine_init.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit
// included. It must therefore be ruled out before the bit is tested.
bool IsDir(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string RegString(HKEY root, const char* key, const char* name) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char data[512] = {};
  DWORD size = sizeof data, type = 0;
  LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? std::string(data) : "<none>";
}

// What one Windows version is expected to report; each row of the table below is checked against a
// machine of its own.
struct Version {
  const char* windows;
  DWORD major, minor, build_number, platform;
  const char* csd;
  bool extended_record;  // GetVersionExA takes OSVERSIONINFOEXA
  WORD sp_major;
  const char* windir;
  const char* sysdir;
};

// The 9x rows carry the version in the high word of the build number: 0x040A07CE is 4, 10 and
// 0x07CE = 1998. The NT rows hold the plain build number.
const Version kVersions[] = {
    {"win95", 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, "", false, 0, "C:\\WINDOWS",
     "C:\\WINDOWS\\SYSTEM"},
    {"win98", 4, 10, 0x040A07CE, VER_PLATFORM_WIN32_WINDOWS, "", false, 0, "C:\\WINDOWS",
     "C:\\WINDOWS\\SYSTEM"},
    {"nt4", 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", true, 6, "C:\\WINNT",
     "C:\\WINNT\\system32"},
    {"win2000", 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4", true, 4, "C:\\WINNT",
     "C:\\WINNT\\system32"},
};

TEST(MachineInit, FourStandardWindows) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.windows);
    MachineOptions options;
    options.windows = v.windows;
    options.user = "Ann";
    options.computer = "DESK7";
    kovo_test::TempMachine machine(options);
    const bool nt = v.platform == VER_PLATFORM_WIN32_NT;

    OSVERSIONINFOA info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, v.major);
    EXPECT_EQ(info.dwMinorVersion, v.minor);
    EXPECT_EQ(info.dwBuildNumber, v.build_number);
    EXPECT_EQ(info.dwPlatformId, v.platform);
    EXPECT_STREQ(info.szCSDVersion, v.csd);
    OSVERSIONINFOEXA ex;
    // The 9x versions must refuse the larger record, so ex is only looked at when the call is
    // expected to succeed.
    EXPECT_EQ(GetVersionExA(&ex) != 0, v.extended_record);
    if (v.extended_record) {
      EXPECT_EQ(ex.wServicePackMajor, v.sp_major);
    }
    // The top bit of GetVersion is clear on NT and set on 9x.
    EXPECT_EQ((GetVersion() & 0x80000000u) == 0, nt);
    // The low word has the major version in its low byte and the minor in its high byte: 4.10
    // gives 10 << 8 | 4 = 0x0A04.
    EXPECT_EQ(GetVersion() & 0xFFFF, v.minor << 8 | v.major);

    char buf[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, v.windir);
    ASSERT_GT(GetSystemDirectoryA(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, v.sysdir);
    // This call takes the size first, unlike the two above, and its result ends in a backslash,
    // which the TEMP variable checked below does not.
    ASSERT_GT(GetTempPathA(sizeof buf, buf), 0u);
    EXPECT_EQ(std::string(buf), std::string(v.windir) + "\\TEMP\\");
    for (std::string dir :
         {std::string(v.windir), std::string(v.sysdir), std::string(v.windir) + "\\FONTS",
          std::string(v.windir) + "\\TEMP", std::string("C:\\Program Files\\Common Files")})
      EXPECT_TRUE(IsDir(dir)) << dir;
    // A missing WIN.INI fails here too, since INVALID_FILE_ATTRIBUTES contains the directory bit.
    EXPECT_EQ(GetFileAttributesA((std::string(v.windir) + "\\WIN.INI").c_str()) &
                  FILE_ATTRIBUTE_DIRECTORY,
              0u);
    EXPECT_EQ(GetProfileIntA("intl", "iCountry", 0), 1u);

    DWORD size = sizeof buf;
    ASSERT_TRUE(GetComputerNameA(buf, &size));
    // On return size is the length without the NUL, so it can bound the string directly.
    EXPECT_EQ(std::string(buf, size), "DESK7");
    // The call above replaced size with the length of the name, so the full capacity has to be set
    // again. GetUserNameA counts the NUL in its result, which is why the string below is built
    // without size.
    size = sizeof buf;
    ASSERT_TRUE(GetUserNameA(buf, &size));
    EXPECT_EQ(std::string(buf), "Ann");

    // The environment of each family; SystemDrive only on NT.
    EXPECT_EQ(GetEnvironmentString("windir"), v.windir);
    EXPECT_EQ(GetEnvironmentString("TEMP"), std::string(v.windir) + "\\TEMP");
    EXPECT_EQ(GetEnvironmentString("SystemDrive"), nt ? "C:" : "");
    EXPECT_EQ(GetEnvironmentString("SystemRoot"), nt ? v.windir : "");

    const char* cv = "Software\\Microsoft\\Windows\\CurrentVersion";
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, cv, "ProgramFilesDir"), "C:\\Program Files");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, cv, "CommonFilesDir"),
              "C:\\Program Files\\Common Files");
    if (nt) {
      EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion",
                          "CurrentBuildNumber"),
                std::to_string(v.build_number));
      // Where NT 4.0 programs read the service pack: a DWORD, major << 8.
      HKEY k;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                              KEY_READ, &k),
                ERROR_SUCCESS);
      DWORD type = 0, value = 0, vsize = sizeof value;
      EXPECT_EQ(RegQueryValueExA(k, "CSDVersion", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                 &vsize),
                ERROR_SUCCESS);
      EXPECT_EQ(type, REG_DWORD);
      // Service pack 6 is stored as 0x600, service pack 4 as 0x400.
      EXPECT_EQ(value, static_cast<DWORD>(v.sp_major) << 8);
      RegCloseKey(k);
    } else {
      // The last parts, 950 and 1998, are the low words of the build numbers in the table. The
      // name is compared as a std::string because == on two char pointers would compare addresses.
      EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, cv, "VersionNumber"),
                std::string(v.windows) == "win95" ? "4.00.950" : "4.10.1998");
    }
  }
}

// Opens the service manager twice: once with write access, which takes an administrator on NT, and
// once just to connect, which an ordinary NT user may do as well. On win95 the first call must
// fail as not implemented rather than as denied, and the second is skipped.
TEST(MachineInit, AdministratorByOption) {
  struct Case {
    const char* windows;
    bool admin;
    bool scm_opens;
    DWORD error;
  } cases[] = {{"nt4", true, true, 0},
               {"win2000", false, false, ERROR_ACCESS_DENIED},
               {"win95", false, false, ERROR_CALL_NOT_IMPLEMENTED}};  // no SCM, no security
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    MachineOptions options;
    options.windows = c.windows;
    options.admin = c.admin;
    kovo_test::TempMachine machine(options);
    SC_HANDLE scm =
        OpenSCManagerA(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    EXPECT_EQ(scm != nullptr, c.scm_opens);
    if (scm) {
      EXPECT_TRUE(CloseServiceHandle(scm));
    } else {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // Every NT user may open it for reading.
    if (std::string(c.windows) != "win95") {
      scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
      EXPECT_NE(scm, nullptr);
      if (scm) CloseServiceHandle(scm);
    }
  }
}

TEST(MachineInit, ReplacesAMachineButNoOtherFolder) {
  kovo_test::TempMachine machine;
  // This file and the next are markers: if either survives, the old machine was not cleared before
  // the new one was made.
  std::ofstream(machine.root() / "journal.log") << "old\n";
  std::ofstream(machine.drive_c() / "stray.txt") << "x";
  MachineOptions win95;
  win95.windows = "win95";
  CreateStandardMachine(machine.root(), win95);
  EXPECT_FALSE(std::filesystem::exists(machine.root() / "journal.log"));
  EXPECT_FALSE(std::filesystem::exists(machine.drive_c() / "stray.txt"));
  // Opens the folder anew, so the answer comes from what was written there and not from the
  // machine object created at the start.
  EXPECT_FALSE(Machine(machine.root()).IsNT());

  auto other = kovo_test::MakeTempDir("not-a-machine");
  std::ofstream(other / "precious.txt") << "keep";
  EXPECT_THROW(CreateStandardMachine(other, {}), std::runtime_error);
  // The refusal must come before anything is deleted.
  EXPECT_TRUE(std::filesystem::exists(other / "precious.txt"));
  MachineOptions bad;
  bad.windows = "winme";
  EXPECT_THROW(CreateStandardMachine(kovo_test::MakeTempDir("bad"), bad), std::runtime_error);
  std::filesystem::remove_all(other);
}

// A program's first use of a machine folder that holds no machine yet makes
// one there, and must not hang doing so (a fresh process: this one already
// has a machine).
TEST(MachineInit, FirstUseOfAnEmptyFolderMakesAMachine) {
  // Only the parent exists at this point; the machine folder itself is left for the tool to
  // create.
  auto root = kovo_test::MakeTempDir("first-use") / "machine";
  // timeout ends the tool after 20 seconds and then exits with 124, so a hang becomes an ordinary
  // failure.
  std::string command = "timeout 20 " + kovo_test::ProgramPath("kovo-machine") + " --machine '" +
                        root.string() + "' path 'C:\\WINNT' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "124 means it hung";
  EXPECT_TRUE(std::filesystem::exists(root / "machine.ini"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "drives" / "c" / "WINNT" / "system32"));
  // The registry is made too, not left for a later `init`.
  auto exported = root.parent_path() / "export.reg";
  // A second process reads the registry, so the value can only be found if the first one saved it
  // to the folder.
  command = kovo_test::ProgramPath("kovo-machine") + " --machine '" + root.string() +
            "' reg export 'HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion' >'" +
            exported.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(exported);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"ProgramFilesDir\""), std::string::npos) << text;
  // The parent holds both the machine and the exported file.
  std::filesystem::remove_all(root.parent_path());
}

}  // namespace
