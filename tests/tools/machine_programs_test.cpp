// kovo-machine programs / uninstall / run: the control panel of the machine,
// run as the program it is, with small "#!" programs placed in the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shell_run.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;

using Result = kovo_test::SeparateResult;
using kovo_test::Quote;
using kovo_test::ReadFile;

// A machine with two applications installed for all users and one for the
// user; "Kovo Tools" is the DisplayName of two of them.
class ControlPanel : public ::testing::Test {
 protected:
  // Builds a fresh machine for each test: init, then the programs, then the registry. A failed
  // ASSERT here makes GoogleTest skip the test body, so no test runs on a half-made machine.
  void SetUp() override {
    dir_ = kovo_test::MakeTempDir("control-panel");
    machine_ = dir_ / "machine";
    ASSERT_EQ(Run("init --windows nt4").exit_code, 0);
    // Each program writes its arguments beside itself and exits with its code.
    Program("Program Files\\Kovo App\\unins000.exe", 7);
    // The exit codes 7, 0 and 3 differ, so the code alone tells which program ran.
    Program("Program Files\\Tools\\uninst.exe", 0);
    Program("Tools2\\remove.exe", 3);
    // The stream is a temporary and closes at the semicolon, so the whole text is on disk before
    // reg import reads it. Texts are escaped twice, for C++ and for the .reg syntax: four
    // backslashes here are two in the file and one in the registry. The key Bare gets no values,
    // so the tests can see how missing ones are handled.
    std::ofstream(dir_ / "apps.reg", std::ios::binary)
        << "REGEDIT4\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
           "Kovo App_ks1]\n"
           "\"DisplayName\"=\"Kovo App 1.5\"\n"
           "\"DisplayVersion\"=\"1.5\"\n"
           "\"Publisher\"=\"Kovo Ltd\"\n"
           "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Kovo App\\\\unins000.exe\\\"\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
           "ToolsA]\n"
           "\"DisplayName\"=\"Kovo Tools\"\n"
           // REG_EXPAND_SZ "%SystemDrive%\Program Files\Tools\uninst.exe /S"
           "\"UninstallString\"=hex(2):25,53,79,73,74,65,6d,44,72,69,76,65,25,5c,50,72,6f,67,72,"
           "61,6d,20,46,69,6c,65,73,5c,54,6f,6f,6c,73,5c,75,6e,69,6e,73,74,2e,65,78,65,20,2f,53,"
           "00\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ToolsB]\n"
           "\"DisplayName\"=\"kovo tools\"\n"
           "\"UninstallString\"=\"C:\\\\Tools2\\\\remove.exe /quiet \\\"a b\\\"\"\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bare]\n";
    ASSERT_EQ(Run("reg import " + Quote((dir_ / "apps.reg").string())).exit_code, 0);
  }

  void Program(const std::string& windows_path, int exit_code) {
    std::string host = windows_path;
    // On the host a backslash is an ordinary character in a file name, so without this the folders
    // would not be made.
    for (char& c : host)
      if (c == '\\') c = '/';
    fs::path p = machine_ / "drives" / "c" / host;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/ran.txt\"\nexit " << exit_code
        << "\n";
  }

  std::string Ran(const std::string& folder) {
    return ReadFile(machine_ / "drives" / "c" / folder / "ran.txt");
  }

  // The arguments reach the shell as they stand, so callers must quote blanks and backslashes
  // themselves.
  Result Run(const std::string& args) {
    return kovo_test::ShellApart(Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
                                     Quote(machine_.string()) + " " + args,
                                 dir_);
  }

  fs::path dir_, machine_;
};

TEST_F(ControlPanel, ProgramsListsEveryUninstallKeyAllUsersFirst) {
  Result r = Run("programs");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  // The import names ToolsB before Bare, yet Bare is listed first, so the order within a root is
  // not that of the import. Bare has no DisplayName and appears under its key name; a missing
  // value leaves its label with nothing behind it.
  EXPECT_EQ(r.out,
            "Kovo App 1.5\n"
            "  Key:             HKEY_LOCAL_MACHINE\\" +
                uninstall +
                "Kovo App_ks1\n"
                "  DisplayVersion:  1.5\n"
                "  Publisher:       Kovo Ltd\n"
                "  UninstallString: \"C:\\Program Files\\Kovo App\\unins000.exe\"\n"
                "Kovo Tools\n"
                "  Key:             HKEY_LOCAL_MACHINE\\" +
                uninstall +
                "ToolsA\n"
                "  DisplayVersion:  \n"
                "  Publisher:       \n"
                "  UninstallString: C:\\Program Files\\Tools\\uninst.exe /S\n"
                "Bare\n"
                "  Key:             HKEY_CURRENT_USER\\" +
                uninstall +
                "Bare\n"
                "  DisplayVersion:  \n"
                "  Publisher:       \n"
                "  UninstallString: \n"
                "kovo tools\n"
                "  Key:             HKEY_CURRENT_USER\\" +
                uninstall +
                "ToolsB\n"
                "  DisplayVersion:  \n"
                "  Publisher:       \n"
                "  UninstallString: C:\\Tools2\\remove.exe /quiet \"a b\"\n");
}

TEST_F(ControlPanel, UninstallRunsTheUninstallStringAndPassesItsExitCodeOn) {
  // For ToolsB the string C:\Tools2\remove.exe /quiet "a b" splits into the program and two
  // arguments; the quotes keep the second whole and are dropped, so ran.txt reads /quiet|a b|.
  const struct {
    const char* name;
    int exit_code;
    const char* folder;
    const char* args;  // as the program received them, each followed by '|'
  } cases[] = {
      {"'kovo app 1.5'", 7, "Program Files/Kovo App", "|"},  // by DisplayName; no arguments
      {"'KOVO APP_KS1'", 7, "Program Files/Kovo App", "|"},  // by key name
      // REG_EXPAND_SZ expanded; the unquoted path with a blank is found as
      // Windows finds it, and split as Windows splits it, so the program's
      // arguments begin with the rest of its own path.
      {"toolsa", 0, "Program Files/Tools", "Files\\Tools\\uninst.exe|/S|"},
      {"ToolsB", 3, "Tools2", "/quiet|a b|"},
  };
  for (const auto& c : cases) {
    // The first two cases run the same program. Without this, the ran.txt of the first would
    // satisfy the second even if nothing ran.
    fs::remove(machine_ / "drives" / "c" / c.folder / "ran.txt");
    Result r = Run(std::string("uninstall ") + c.name);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_EQ(Ran(c.folder), c.args) << c.name;
  }
}

TEST_F(ControlPanel, UnknownAmbiguousOrUnrunnableNamesAreRefusedClearly) {
  // Exit code 2 stands for wrong usage or a name that does not pick out one program, 1 for a
  // request that was understood but cannot be carried out, such as the key without an
  // UninstallString.
  const struct {
    std::string args;
    int exit_code;
    const char* message;
  } cases[] = {
      {"uninstall", 2, "usage: kovo-machine uninstall NAME"},
      {"uninstall Nothing", 2, "no installed program is called 'Nothing'"},
      {"uninstall 'Kovo Tools'", 2,
       "'Kovo Tools' names 2 installed programs; give one's key name:\n"
       "  HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ToolsA\n"
       "  HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ToolsB\n"},
      {"uninstall bare", 1, "Uninstall\\Bare has no UninstallString"},
      {"programs extra", 2, "takes no arguments"},
      {"run", 2, "usage: kovo-machine run WINPATH [ARGS]"},
      {"run 'C:\\missing.exe'", 1, "cannot start C:\\missing.exe: error 2"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST_F(ControlPanel, RunStartsAProgramOfTheMachineWithItsArguments) {
  // The last argument is empty and must still arrive: it adds one more "|" to the end of the text.
  Result r = Run("run 'C:\\Program Files\\Kovo App\\unins000.exe' /SILENT 'two words' ''");
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_EQ(Ran("Program Files/Kovo App"), "/SILENT|two words||");
  // A bare name is found as Windows finds it: ".exe" added, the current
  // directory (C:\) searched.
  Program("hello.exe", 5);
  r = Run("run hello x");
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_EQ(Ran(""), "x|");
}

}  // namespace
