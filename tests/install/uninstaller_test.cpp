// kovo-uninstall as the machine runs it: the real program, put in place as
// unins000.exe with its messages, over logs written by TUninstallLog.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "install/uninstall_log.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "setup_writer.h"
#include "startup/crc32.h"
#include "startup/ini_functions.h"
#include "startup/messages.h"
#include "temp_machine.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that no byte of a program or log is altered. A file that cannot be
// opened yields an empty string.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Prepares a machine with an application directory and the raw message data the uninstaller needs,
// then offers helpers to place the program, build a log and run it as a separate process.
class Uninstaller : public ::testing::Test {
 protected:
  Uninstaller() {
    const fs::path msg = machine_.drive_c() / "SETUP.MSG";
    // The temporary stream closes at the end of this statement, so the message file is complete on
    // disk before it is loaded on the next line.
    std::ofstream(msg, std::ios::binary) << mksetup::BuildMessagesFile(mksetup::DefaultProject());
    LoadSetupMessages("C:\\SETUP.MSG", 0, 0);
    const auto raw = SetupMessagesRawData();
    // Copies the raw bytes, so messages_ stays usable whatever happens to the loaded messages
    // later.
    messages_.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
    messages_ += "!ulo!000" + std::string(36, '\0');
    fs::create_directories(App());
  }
  ~Uninstaller() override { FreeSetupMessages(); }

  fs::path App() { return machine_.drive_c() / "Program Files" / "App"; }
  void Write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  // unins000.exe: the program with its messages appended, or beside it.
  void PlaceUninstaller(bool detached = false) {
    std::string exe = ReadHost(kovo_test::ProgramPath("kovo-uninstall"));
    if (detached) {
      Write(App() / "unins000.msg", messages_);
    } else {
      // Taken before anything is appended, so it is also the offset where the messages begin. The
      // finished file is the program, the messages, the mark KMsg and this offset as four
      // little-endian bytes; 0x00012345 would be stored as 45 23 01 00.
      const std::uint32_t size = static_cast<std::uint32_t>(exe.size());
      exe += messages_ + "KMsg";
      for (int i = 0; i < 4; ++i) exe.push_back(static_cast<char>(size >> (8 * i)));
    }
    Write(App() / "unins000.exe", exe);
  }
  // A log of a typical installation of C:\Program Files\App.
  TUninstallLog TypicalLog() {
    // The files, INI section and registry key are created along with their records, so calling
    // this changes the machine too. Each call sets up a full installation again.
    TUninstallLog log;
    log.AppId = "App";
    log.AppName = "My App";
    log.Add(utStartInstall, {"KOVO", "User", kApp, std::string(16, '\0')}, 0);
    log.Add(utDeleteDirOrFiles, {kApp}, utDeleteDirOrFiles_IsDir);
    log.Add(utDeleteDirOrFiles, {kApp + "\\Data"}, utDeleteDirOrFiles_IsDir);
    Write(App() / "Data" / "a.txt", "a");
    log.Add(utDeleteFile, {kApp + "\\Data\\a.txt", ""}, 0);
    Write(App() / "app.exe", "x");
    log.Add(utDeleteFile, {kApp + "\\app.exe", ""}, 0);
    SetIniString("Main", "Dir", kApp, "C:\\WINNT\\app.ini");
    log.Add(utIniDeleteSection, {"C:\\WINNT\\app.ini", "Main"}, 0);
    platform::HKEY key = 0;
    // Creates a key below the one that is recorded, so deleting Software\Kovo Test has to take its
    // subkeys along.
    platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, "Software\\Kovo Test\\App", 0, nullptr,
                              0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr);
    platform::RegCloseKey(key);
    log.Add(utRegDeleteEntireKey, {"Software\\Kovo Test"}, platform::HKEY_LOCAL_MACHINE);
    // No record names this file. It goes only through the *.txt pattern recorded next, and without
    // that App would not be empty and would stay.
    Write(App() / "user-data.txt", "made by the user");
    log.Add(utDeleteDirOrFiles, {kApp + "\\*.txt"}, 0x05 | utDeleteDirOrFiles_Extra);
    log.Add(utEndInstall, {std::string(16, '\0')}, 0);
    return log;
  }
  // Starts the placed program and returns its exit code, or -1 with a test failure if it cannot
  // start. The path is quoted because it contains a space. The tests expect 0 for success, 1 for a
  // bad option or log, 2 when the user declines and 3 when some records failed.
  int RunUninstaller(const std::string& args) {
    const std::string cmd = "\"" + kApp + "\\unins000.exe\" " + args;
    platform::STARTUPINFOA si;
    platform::PROCESS_INFORMATION pi;
    if (!platform::CreateProcessA(nullptr, cmd.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                                  &si, &pi)) {
      ADD_FAILURE() << "cannot start " << cmd;
      return -1;
    }
    // The exit code is final only after the process has ended; asked earlier, Windows would report
    // it as still active.
    platform::WaitForSingleObject(pi.hProcess, platform::INFINITE);
    platform::DWORD code = 0;
    platform::GetExitCodeProcess(pi.hProcess, &code);
    platform::CloseHandle(pi.hThread);
    platform::CloseHandle(pi.hProcess);
    return static_cast<int>(code);
  }
  bool KeyExists(const char* subkey) {
    platform::HKEY key = 0;
    if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, subkey, 0, platform::KEY_READ, &key))
      return false;
    platform::RegCloseKey(key);
    return true;
  }

  kovo_test::TempMachine machine_;
  std::string messages_;
  const std::string kApp = "C:\\Program Files\\App";
};

// Runs the same removal with the messages inside the program and then beside it. App must vanish
// both times, which includes the program, its log and the separate message file.
TEST_F(Uninstaller, RemovesEverythingItsLogNamesAndThenItself) {
  for (bool detached : {false, true}) {
    PlaceUninstaller(detached);
    TypicalLog().Save(kApp + "\\unins000.dat", false, false);
    EXPECT_EQ(RunUninstaller("/SILENT"), 0) << detached;
    EXPECT_FALSE(fs::exists(App())) << detached;
    EXPECT_TRUE(fs::exists(machine_.drive_c() / "Program Files")) << detached;
    EXPECT_FALSE(fs::exists(machine_.drive_c() / "WINNT" / "app.ini"));  // left empty: gone
    EXPECT_FALSE(KeyExists("Software\\Kovo Test"));
    // The uninstaller has just removed this directory, so it is made again for the second round.
    fs::create_directories(App());
  }
}

TEST_F(Uninstaller, WithoutSilentItAsksAndTheDefaultAnswerKeepsEverything) {
  PlaceUninstaller();
  TypicalLog().Save(kApp + "\\unins000.dat", false, false);
  // No answer is given to the question, so the default applies: the exit code is 2 and both the
  // application and its log stay. The next call relies on the program still being there.
  EXPECT_EQ(RunUninstaller(""), 2);
  EXPECT_TRUE(fs::exists(App() / "app.exe"));
  EXPECT_TRUE(fs::exists(App() / "unins000.dat"));
  EXPECT_EQ(RunUninstaller("/BOGUS"), 1);
}

// The log is checked before any record is carried out, so each kind of damage ends with code 1 and
// an untouched installation. That is also why the loop can go on without setting the files up
// again.
TEST_F(Uninstaller, ADamagedLogIsReportedAndNothingIsRemoved) {
  PlaceUninstaller();
  TypicalLog().Save(kApp + "\\unins000.dat", false, false);
  const std::string good = ReadHost(App() / "unins000.dat");
  // The three variants are a log short of its last 3 bytes, one of full length whose last byte is
  // replaced by 01, and one cut down to 100 bytes.
  const std::string damaged[] = {
      good.substr(0, good.size() - 3),
      good.substr(0, 448) + std::string(good.begin() + 448, good.end() - 1) + "\x01",
      good.substr(0, 100),
  };
  for (const std::string& bytes : damaged) {
    Write(App() / "unins000.dat", bytes);
    EXPECT_EQ(RunUninstaller("/SILENT"), 1);
    EXPECT_TRUE(fs::exists(App() / "app.exe"));
    EXPECT_TRUE(fs::exists(App() / "unins000.exe"));
  }
  // A log that is missing altogether gives the same exit code as a damaged one.
  fs::remove(App() / "unins000.dat");
  EXPECT_EQ(RunUninstaller("/SILENT"), 1);
}

TEST_F(Uninstaller, AHostileLogCannotWipeTheSystem) {
  PlaceUninstaller();
  Write(machine_.drive_c() / "WINNT" / "system32" / "kernel32.dll", "x");
  TUninstallLog log = TypicalLog();
  // Added after the ordinary records, these four are met first when the log is undone backwards.
  // They are refused one by one, which leads to exit code 3, and the ordinary records follow.
  log.Add(utDeleteDirOrFiles, {"C:\\WINNT"}, 0x0F);
  log.Add(utDeleteDirOrFiles, {"C:\\"}, 0x0F);
  log.Add(utDeleteDirOrFiles, {"C:\\WINNT\\SYSTEM32\\*"}, 0x05);
  log.Add(utRegDeleteEntireKey, {"Software"}, platform::HKEY_LOCAL_MACHINE);
  log.Save(kApp + "\\unins000.dat", false, false);
  EXPECT_EQ(RunUninstaller("/SILENT"), 3);
  EXPECT_TRUE(fs::exists(machine_.drive_c() / "WINNT" / "system32" / "kernel32.dll"));
  EXPECT_TRUE(KeyExists("Software\\Microsoft"));
  EXPECT_FALSE(fs::exists(App() / "app.exe"));  // the application's own records still ran
}

}  // namespace
}  // namespace setup
