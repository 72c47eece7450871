/*
 * Expands constants such as {app} or {reg:...} on a temporary machine and compares the text, or
 * the internal-error code, that comes out. The fixture builds the machine, then fills the globals
 * the expansion draws on: Windows version, admin state, and the Windows, shell and program
 * folders. Tests change single globals such as HasCode or ConstLeadBytes, and the destructor
 * resets them because they outlive a test. Derived fixtures repeat the set-up on other machine
 * types, and a few cases call the string parsers directly.
 */
#include "startup/constants.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "startup/command_line.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"
#include "test_services.h"

namespace setup {
namespace {

class Constants : public ::testing::Test {
 protected:
  explicit Constants(platform::MachineOptions options = {}) : machine_(options) {
    // ErrorOf depends on this exact text: it cuts the first 16 characters, the length of "Internal
    // error: ", and returns the code put in place of %1.
    SetupMessages[msgErrorInternal] = "Internal error: %1";
    GetWindowsVersion();
    IsAdmin = IsAdminLoggedOn();
    // Comes before InitSystemDrive, which can fall back to the drive of the Windows directory.
    InitWinAndSystemDirs();
    InitSystemDrive();
    InitShFolder();
    InitProgramDirs();
  }
  ~Constants() override {
    DeinitShFolder();
    ResetRunGlobals();
    ResetCommandLineGlobals();
    HasCode = false;
    // A test may have pointed this at a set on its own stack, which is gone by now.
    ConstLeadBytes = &SystemLeadBytes();
    SetupMessages[msgErrorInternal].clear();
  }
  // The internal-error code raised by expanding `text`, or "" when it expands.
  static std::string ErrorOf(const std::string& text,
                             const std::vector<TCustomConst>& custom = {}) {
    try {
      ExpandConstEx(text, custom);
      return "";
    } catch (const Exception& e) {
      std::string what = e.what();
      // Text without the prefix comes back marked "other: ", so an unrelated exception cannot
      // match an expected code.
      return what.rfind("Internal error: ", 0) == 0 ? what.substr(16) : "other: " + what;
    }
  }

  // Built before the constructor body and destroyed after the destructor body, so the set-up and
  // DeinitShFolder both run while the machine exists.
  kovo_test::TempMachine machine_;
  kovo_test::TestServices services_;
};

TEST_F(Constants, DirectoryConstants) {
  SourceDir = "D:\\";
  SetupLdrOriginalFilename = "D:\\Setup";
  TempInstallDir = "C:\\TEMP\\ks-00001.tmp";
  ChosenDirValue = "C:\\App";
  EXPECT_EQ(WinDir, "C:\\WINNT");
  EXPECT_EQ(SystemDir, "C:\\WINNT\\system32");
  EXPECT_EQ(SystemDrive, "C:");
  EXPECT_EQ(ProgramFilesDir, "C:\\Program Files");
  EXPECT_EQ(CommonFilesDir, "C:\\Program Files\\Common Files");
  EXPECT_EQ(DAODir, "C:\\Program Files\\Common Files\\Microsoft Shared\\DAO");
  struct Case {
    const char* in;
    std::string out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"{src}|{srcexe}|{tmp}", "D:\\|D:\\Setup|C:\\TEMP\\ks-00001.tmp"},
           {"{app}\\{win}\\{sys}", "C:\\App\\C:\\WINNT\\C:\\WINNT\\system32"},
           {"{sd}{pf}{cf}{dao}", "C:" + ProgramFilesDir + CommonFilesDir + DAODir},
           {"{computername}/{username}", "KOVO/User"},
           {"{hwnd}/{wizardhwnd}", "0/0"},
           {"{{app}}", "{app}}"},
           {"a{\\}b", "a\\b"},
           {"{src}\\x", "D:\\x"},  // a root drops the backslash written after it
           {"{\\}\\x", "\\\\x"},   // the backslash constant is not a path
           {"{{", "{"},
           {"no constants", "no constants"},
       })
    EXPECT_EQ(ExpandConst(c.in), c.out) << c.in;
}

TEST_F(Constants, ErrorCodes) {
  struct Case {
    const char* in;
    const char* code;
  };
  // The code tells the form that failed: C102 for an unknown name (case matters), C104 for a
  // missing closing brace, and C103, C105 and C106 for reg, ini and param. A bad percent escape
  // reports under its form: %zz is not hexadecimal and %4 is cut short.
  for (const Case& c : std::initializer_list<Case>{
           {"{App}", "C102"},
           {"{}", "C102"},
           {"{nosuch}", "C102"},
           {"{app", "C104"},
           {"x{", "C104"},
           {"{reg:HKXX\\Software,v}", "C103"},
           {"{reg:HKLM}", "C103"},
           {"{reg:HKLM\\Software}", "C103"},
           {"{reg:HKLM\\Software,v|%zz}", "C103"},
           {"{ini:,S,K}", "C105"},
           {"{ini:f.ini,S}", "C105"},
           {"{param:x|%4}", "C106"},
           {"{code:F|%g0}", "C100_Zem"},
       })
    EXPECT_EQ(ErrorOf(c.in), c.code) << c.in;
}

TEST_F(Constants, RegistryForm) {
  platform::HKEY key;
  ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, "Software\\Kovo Test", 0,
                                      nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            platform::ERROR_SUCCESS);
  const char value[] = "C:\\Kovo";
  // REG_SZ data includes the terminating zero, and sizeof counts it: 8 bytes for 7 characters.
  ASSERT_EQ(platform::RegSetValueExA(key, "Path", 0, platform::REG_SZ,
                                     reinterpret_cast<const platform::BYTE*>(value), sizeof(value)),
            platform::ERROR_SUCCESS);
  platform::DWORD number = 5;
  ASSERT_EQ(platform::RegSetValueExA(key, "Number", 0, platform::REG_DWORD,
                                     reinterpret_cast<const platform::BYTE*>(&number), 4),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);

  EXPECT_EQ(ExpandConst("{reg:hklm\\Software\\Kovo Test,Path|none}\\x"), "C:\\Kovo\\x");
  // Absent value: the expanded default; "%2c" and "%7c" carry the separators.
  EXPECT_EQ(ExpandConst("{reg:HKLM\\Software\\Kovo Test,Absent|{win}%2cy%7cz}"), "C:\\WINNT,y|z");
  // A value that is not a string is treated like an absent one, so the default applies.
  EXPECT_EQ(ExpandConst("{reg:HKLM\\Software\\Kovo Test,Number|not a string}"), "not a string");
  EXPECT_EQ(ExpandConst("{reg:HKCU\\No\\Such\\Key,Path}"), "");
  // A separator inside a nested constant does not count.
  EXPECT_EQ(ExpandConst("{reg:HKLM\\Software\\Kovo Test,{reg:HKLM\\x,y|Path}}"), "C:\\Kovo");
}

TEST_F(Constants, IniParamEnvironmentAndCodeForms) {
  ASSERT_TRUE(SetIniString("Sec", "Key", "from ini", "C:\\c.ini"));
  EXPECT_EQ(ExpandConst("{ini:C:\\c.ini,Sec,Key|d}"), "from ini");
  // The file name is expanded first, to C:\c.ini; the key is absent, so the default d%2C gives
  // "d,".
  EXPECT_EQ(ExpandConst("{ini:{sd}\\c.ini,Sec,Other|d%2C}"), "d,");

  SetCommandLine("Setup /Other=1 /MYPARAM=C:\\Val /myparam=second", "C:\\Setup");
  ParseLoaderParams();
  // The first match wins, whatever its case, unlike switches, where the last one does.
  EXPECT_EQ(ExpandConst("{param:MyParam|def}"), "C:\\Val");
  EXPECT_EQ(ExpandConst("{param:Missing|def}"), "def");

  EXPECT_EQ(ExpandConst("[{%KOVO_SURELY_UNDEFINED}]"), "[]");
  ASSERT_TRUE(platform::SetEnvironmentVariableA("KOVO_VAR", "C:\\env\\"));
  // The value ends in a backslash, so the one written after the constant is dropped, as with
  // {src}.
  EXPECT_EQ(ExpandConst("{%KOVO_VAR}\\f"), "C:\\env\\f");

  EXPECT_EQ(ExpandConst("{code:GetDir|C:\\Param}"), "C:\\Param");  // no script
  services_.script.code_const = [](const std::string& f, const std::string& p) {
    return f + "(" + p + ")";
  };
  EXPECT_EQ(ExpandConst("{code:GetDir|x}"), "x");  // hook only with a script
  HasCode = true;
  // The parameter is expanded before the script function gets it, so {sd} arrives as C:.
  EXPECT_EQ(ExpandConst("{code:GetDir|{sd}}"), "GetDir(C:)");
}

TEST_F(Constants, CustomConstants) {
  EXPECT_EQ(ExpandConstEx("[{olddata}]", {{"olddata", "old"}}), "[old]");
  EXPECT_EQ(ExpandConstEx("{olddata}\\x", {{"olddata", "C:\\"}}), "C:\\\\x");  // not a path
  EXPECT_EQ(ErrorOf("{olddata}"), "C102");
}

TEST_F(Constants, ShellFolders) {
  std::string desktop = ExpandConst("{userdesktop}");
  EXPECT_FALSE(desktop.empty());
  EXPECT_FALSE(ExpandConst("{commondesktop}").empty());
  EXPECT_FALSE(ExpandConst("{userappdata}").empty());
  EXPECT_FALSE(ExpandConst("{fonts}").empty());
  EXPECT_EQ(FontDir, ExpandConst("{fonts}"));
  ChosenGroupValue = "My Group";
  // True asks GetShellFolder for the common folder, false for the user's own; the header option
  // below picks the latter.
  EXPECT_EQ(ExpandConst("{group}"), GetShellFolder(true, sfPrograms) + "\\My Group");
  SetupHeader.Options.Include(shAlwaysUsePersonalGroup);
  EXPECT_EQ(ExpandConst("{group}"), GetShellFolder(false, sfPrograms) + "\\My Group");
  // SetupHeader is global, so the option is taken out again for the tests that follow.
  SetupHeader.Options.Exclude(shAlwaysUsePersonalGroup);
  EXPECT_EQ(ExpandConst("{groupname}"), "My Group");
}

TEST_F(Constants, BeforeWindows4OnlyFontsRemain) {
  IsWin4OrLater = false;
  // Folders cached while the version still counted as 4 or later could otherwise be served below.
  // The destructor calls this a second time.
  DeinitShFolder();  // the cache is per run
  FontDir = "C:\\WINNT\\SYSTEM32";
  EXPECT_EQ(ExpandConst("{fonts}"), "C:\\WINNT\\SYSTEM32");
  for (const char* c : {"{userdesktop}", "{commonprograms}", "{sendto}", "{localappdata}"})
    EXPECT_EQ(ErrorOf(c), "C101") << c;
  EXPECT_EQ(ErrorOf("{group}"), "C100");
}

TEST_F(Constants, LeadBytesProtectTheirTrailByte) {
  ChosenDirValue = "A";
  // With 0x81 an ordinary byte, "{{" collapses to one brace and app} is plain text. Once 0x81 is a
  // lead byte it takes the first brace with it, and {app} expands to A.
  EXPECT_EQ(ExpandConst("\x81{{app}"), "\x81{app}");
  TLeadByteSet lead;
  lead.set(0x81);
  ConstLeadBytes = &lead;
  EXPECT_EQ(ExpandConst("\x81{{app}"), "\x81{A");  // the first brace is a trail byte
  // The first closing brace belongs to the name, as the trail byte of 0x81; the second one ends
  // the constant.
  EXPECT_EQ(ExpandConstEx("{n\x81}}", {{"n\x81}", "V"}}), "V");
  std::string s = "\x81%41";
  EXPECT_TRUE(ConvertConstPercentStr(s));
  EXPECT_EQ(s, "\x81%41");  // the "%" is a trail byte
  EXPECT_EQ(ConstPos(',', "\x81,a,b"), 3u);
}

TEST_F(Constants, Parsers) {
  // The result is the index just past the matching closing brace. Nested constants are counted, so
  // "{a{b}c}d" ends at 7, while an escaped "{{" opens nothing and "{a{{b}d" ends at 6.
  EXPECT_EQ(SkipPastConst("{app}x", 0), 5u);
  EXPECT_EQ(SkipPastConst("{{x", 0), 2u);
  EXPECT_EQ(SkipPastConst("{a{b}c}d", 0), 7u);
  EXPECT_EQ(SkipPastConst("{a{{b}d", 0), 6u);  // "{{" inside is escaped
  EXPECT_EQ(SkipPastConst("{abc", 0), std::string::npos);
  EXPECT_EQ(ConstPos(',', "{a,b},c"), 5u);
  EXPECT_EQ(ConstPos(',', "{a,b"), std::string::npos);
  // Escapes inside a constant are left alone for its own expansion: %42 becomes B, but the %41
  // between the braces stays.
  std::string s = "{a%41}%42";
  EXPECT_TRUE(ConvertConstPercentStr(s));
  EXPECT_EQ(s, "{a%41}B");
  s = "{unterminated %41";
  EXPECT_FALSE(ConvertConstPercentStr(s));
}

TEST_F(Constants, SystemDirOutsideTheWindowsDirMustBeWritable) {
  std::filesystem::create_directories(machine_.drive_c() / "SYS");
  platform::CurrentMachine().SetSetting("Machine", "SystemDir", "C:\\SYS");
  InitWinAndSystemDirs();
  EXPECT_EQ(SystemDir, "C:\\SYS");
  // A folder of its own, mapped as the read-only drive D:.
  const std::string ro = platform::MapSourceFolder(kovo_test::MakeTempDir("readonly"));
  ASSERT_EQ(ro, "D:\\");
  platform::CurrentMachine().SetSetting("Machine", "SystemDir", ro);
  InitWinAndSystemDirs();
  EXPECT_EQ(SystemDir, "C:\\WINNT");
  // Finding out whether the folder is writable must leave no file in it.
  for (const auto& e : std::filesystem::directory_iterator(machine_.drive_c() / "SYS"))
    ADD_FAILURE() << "probe left behind: " << e.path();
}

TEST_F(Constants, SystemDriveFromTheEnvironmentOnNTOnly) {
  ASSERT_TRUE(platform::SetEnvironmentVariableA("SystemDrive", "E:"));
  InitSystemDrive();
  EXPECT_EQ(SystemDrive, "E:");
  ASSERT_TRUE(platform::SetEnvironmentVariableA("SystemDrive", nullptr));
  InitSystemDrive();
  EXPECT_EQ(SystemDrive, "C:");  // the drive of the Windows directory
}

TEST(Constants95, SystemDriveIgnoresTheEnvironment) {
  kovo_test::TempMachine machine(platform::MachineOptions{"win95"});
  GetWindowsVersion();
  platform::SetEnvironmentVariableA("SystemDrive", "E:");
  // Set by hand, because this test has no fixture that calls InitWinAndSystemDirs; the expected C:
  // comes from it.
  WinDir = "C:\\WINDOWS";
  InitSystemDrive();
  EXPECT_EQ(SystemDrive, "C:");
  // Nor is there a fixture destructor, so the environment and the globals are reset here.
  platform::ResetEnvironment();
  ResetRunGlobals();
}

class ConstantsNonAdmin : public Constants {
 protected:
  // The second option makes the user a non-administrator; the base constructor then computes
  // IsAdmin from the machine.
  ConstantsNonAdmin() : Constants(platform::MachineOptions{"nt4", false, "User", "KOVO"}) {}
};

TEST_F(ConstantsNonAdmin, CommonFoldersBecomeTheUsersOwn) {
  ASSERT_FALSE(IsAdmin);
  EXPECT_EQ(ExpandConst("{commondesktop}"), ExpandConst("{userdesktop}"));
  EXPECT_EQ(ExpandConst("{commonprograms}"), ExpandConst("{userprograms}"));
}

class ConstantsWin2000 : public Constants {
 protected:
  ConstantsWin2000() : Constants(platform::MachineOptions{"win2000"}) {}
};

// Windows 2000 has every common folder, so an administrator's common constant
// must give the All Users folder and never its user twin.
TEST_F(ConstantsWin2000, EveryShellFolderConstantHasItsOwnFolder) {
  ASSERT_TRUE(IsAdmin);
  const std::string user = "C:\\Documents and Settings\\User\\";
  const std::string all = "C:\\Documents and Settings\\All Users\\";
  // A user folder and its common twin stand side by side with different paths, so a constant that
  // falls back to its twin fails its row.
  const std::pair<const char*, std::string> table[] = {
      {"userdesktop", user + "Desktop"},
      {"commondesktop", all + "Desktop"},
      {"userstartmenu", user + "Start Menu"},
      {"commonstartmenu", all + "Start Menu"},
      {"userprograms", user + "Start Menu\\Programs"},
      {"commonprograms", all + "Start Menu\\Programs"},
      {"userstartup", user + "Start Menu\\Programs\\Startup"},
      {"commonstartup", all + "Start Menu\\Programs\\Startup"},
      {"userappdata", user + "Application Data"},
      {"commonappdata", all + "Application Data"},
      {"userdocs", user + "My Documents"},
      {"commondocs", all + "Documents"},
      {"usertemplates", user + "Templates"},
      {"commontemplates", all + "Templates"},
      {"userfavorites", user + "Favorites"},
      {"commonfavorites", all + "Favorites"},
      {"sendto", user + "SendTo"},
      {"localappdata", user + "Local Settings\\Application Data"},
      {"fonts", "C:\\WINNT\\Fonts"},
  };
  for (const auto& [name, folder] : table)
    EXPECT_EQ(ExpandConst(std::string("{") + name + "}"), folder) << name;
}

}  // namespace
}  // namespace setup
