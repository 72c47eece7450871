/*
 * Launches files, programs and folders through ShellExecuteA on a temporary machine and checks
 * both the return value and what the launched program received. The fixture installs a shell
 * script as the viewer, SetString writes associations under HKEY_CLASSES_ROOT, and ViewerArgs
 * waits for the script's args.txt, returns its lines and deletes it. The launched script runs on
 * its own, so that file is how its arguments get back to the test. Results above 32 mean success;
 * failures are compared with the SE_ERR codes.
 */
#include "platform/shell_execute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/journal.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "temp_machine.h"

namespace {

class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = machine.drive_c();
    std::filesystem::create_directories(c / "Tools");
    std::filesystem::create_directories(c / "Docs");
    // The viewer writes its arguments, one per line, to args.txt in its working directory.
    std::ofstream(c / "Tools" / "viewer.sh")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp\n"
           "mv args.tmp args.txt\n";
    std::ofstream(c / "Docs" / "Read Me.kvt") << "text";
  }

  // A null name sets the key's default value, which is where associations and commands are looked
  // up.
  void SetString(const std::string& key, const char* name, const std::string& value,
                 platform::DWORD type = platform::REG_SZ) {
    platform::HKEY k = 0;
    ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0,
                                        platform::KEY_WRITE, nullptr, &k, nullptr),
              platform::ERROR_SUCCESS);
    // The length is size() + 1 so that the terminating NUL is stored with the string.
    ASSERT_EQ(platform::RegSetValueExA(k, name, 0, type,
                                       reinterpret_cast<const platform::BYTE*>(value.c_str()),
                                       static_cast<platform::DWORD>(value.size() + 1)),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(k);
  }

  // The lines the viewer wrote into C:\<dir>\args.txt, waiting for it to appear.
  std::vector<std::string> ViewerArgs(const std::string& dir) {
    auto file = machine.drive_c() / dir / "args.txt";
    // Waits at most 400 * 25 ms = 10 seconds. If the file never appears, the result is an empty
    // list and the caller's comparison fails instead of hanging.
    for (int i = 0; i < 400 && !std::filesystem::exists(file); ++i) platform::Sleep(25);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removed so that a second launch in the same folder is not answered with the first one's
    // arguments.
    std::filesystem::remove(file);
    return lines;
  }

  kovo_test::TempMachine machine;
};

TEST_F(ShellExecuteTest, OpensAFileThroughItsAssociation) {
  SetString(".kvt", nullptr, "KovoText");
  // With the parameters first "second arg", %2 gives first, %% gives a single percent sign, and
  // [%*] becomes [first "second arg"], which splits into "[first" and "second arg]".
  SetString("KovoText\\shell\\open\\command", nullptr,
            "\"C:\\Tools\\viewer.sh\" \"%1\" %2 100%% [%*]");
  auto r = platform::ShellExecuteA(nullptr, "open", "C:\\DOCS\\read me.kvt", "first \"second arg\"",
                                   "C:\\Docs", platform::SW_SHOWNORMAL);
  EXPECT_GT(r, 32);
  // %1 is the full path with its case on disk; %2 the first parameter; %* all of them.
  EXPECT_EQ(ViewerArgs("Docs"), (std::vector<std::string>{"C:\\Docs\\Read Me.kvt", "first", "100%",
                                                          "[first", "second arg]"}));
}

TEST_F(ShellExecuteTest, UsesTheDefaultVerbAndOtherVerbs) {
  SetString(".kvt", nullptr, "KovoText");
  // The default value of the shell key names the verb used when the caller passes a null verb.
  SetString("KovoText\\shell", nullptr, "view");
  SetString("KovoText\\shell\\view\\command", nullptr, "\"C:\\Tools\\viewer.sh\" view");
  SetString("KovoText\\shell\\print\\command", nullptr, "\"C:\\Tools\\viewer.sh\" print \"%L\"");
  // A relative file name is taken in the given folder; a command without %1 gets the file appended.
  EXPECT_GT(platform::ShellExecuteA(nullptr, nullptr, "Read Me.kvt", nullptr, "C:\\Docs", 1), 32);
  EXPECT_EQ(ViewerArgs("Docs"), (std::vector<std::string>{"view", "C:\\Docs\\Read Me.kvt"}));
  EXPECT_GT(
      platform::ShellExecuteA(nullptr, "print", "C:\\Docs\\Read Me.kvt", nullptr, "C:\\Docs", 1),
      32);
  EXPECT_EQ(ViewerArgs("Docs"), (std::vector<std::string>{"print", "C:\\Docs\\Read Me.kvt"}));
  // The class has view and print commands but no edit, so a verb without a command fails even
  // though the file type is known.
  EXPECT_EQ(platform::ShellExecuteA(nullptr, "edit", "C:\\Docs\\Read Me.kvt", nullptr, nullptr, 1),
            platform::SE_ERR_NOASSOC);
}

TEST_F(ShellExecuteTest, RunsProgramsAndOpensFolders) {
  auto c = machine.drive_c();
  // The copy is still a shell script inside, so the host can run it while its name takes the .exe
  // route.
  std::filesystem::copy_file(c / "Tools" / "viewer.sh", c / "Tools" / "setup.exe");
  EXPECT_GT(platform::ShellExecuteA(nullptr, "open", "C:\\Tools\\setup.exe", "/SILENT \"a b\"",
                                    "C:\\Docs", 1),
            32);
  EXPECT_EQ(ViewerArgs("Docs"), (std::vector<std::string>{"/SILENT", "a b"}));
  // A "#!" program without a known extension runs as well when nothing is associated.
  EXPECT_GT(platform::ShellExecuteA(nullptr, nullptr, "C:\\Tools\\viewer.sh", "x", "C:\\Tools", 1),
            32);
  EXPECT_EQ(ViewerArgs("Tools"), (std::vector<std::string>{"x"}));
  EXPECT_GT(platform::ShellExecuteA(nullptr, "open", "C:\\Docs", nullptr, nullptr, 1), 32);
  // Each launch leaves one line with the parameters as passed, quotes included. A null verb is
  // recorded as open, and null parameters add nothing after the path.
  EXPECT_EQ(platform::ReadJournal(),
            (std::vector<std::string>{"ShellExecute open C:\\Tools\\setup.exe /SILENT \"a b\"",
                                      "ShellExecute open C:\\Tools\\viewer.sh x",
                                      "ShellExecute open C:\\Docs"}));
}

TEST_F(ShellExecuteTest, ReportsFailuresAsTheShellDoes) {
  auto c = machine.drive_c();
  std::ofstream(c / "Docs" / "data.zzz") << "x";
  std::ofstream(c / "Docs" / "old.exe", std::ios::binary) << "MZ\x90";
  SetString(".half", nullptr, "HalfClass");  // a class without any command
  std::ofstream(c / "Docs" / "x.half") << "x";
  // No .kvt association exists in this test, yet a missing .kvt file gives SE_ERR_FNF, so absence
  // is reported ahead of a missing association. A missing folder gives SE_ERR_PNF instead.
  struct Case {
    const char* file;
    std::intptr_t expected;
  } cases[] = {
      {"C:\\Docs\\missing.kvt", platform::SE_ERR_FNF},
      {"C:\\NoSuchDir\\missing.kvt", platform::SE_ERR_PNF},
      {"C:\\Docs\\data.zzz", platform::SE_ERR_NOASSOC},
      {"C:\\Docs\\x.half", platform::SE_ERR_NOASSOC},
      {"C:\\Docs\\old.exe", platform::SE_ERR_BAD_FORMAT},
      {"", platform::SE_ERR_FNF},
      {"\\\\server\\share\\a.kvt", platform::SE_ERR_PNF},
      {"nosuch:thing", platform::SE_ERR_NOASSOC},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(platform::ShellExecuteA(nullptr, "open", k.file, nullptr, nullptr, 1), k.expected)
        << k.file;
  }
}

}  // namespace
