// Self-registration after the copy step: a self-registering library of the
// machine and a real type library registered at once, or at the next start of
// Windows through the registration program, its list and the RunOnce value;
// and rolled back to exactly the machine before.
#include "install/register_files.h"

#include <gtest/gtest.h>

#include "install/file_rules.h"
#include "install/uninstall_log.h"
#include "install_fixture.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "startup/common_functions.h"
#include "startup/path_functions.h"

namespace setup::test {
namespace {

const char kClass[] = "KovoTest.SelfRegister";
const char kTypeLib[] = "TypeLib\\{6F1C3A2E-9B4D-4E21-8A7F-2C5D0E9B1A34}";
const char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string FileBytes(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ClassKey(const std::string& key) {
  platform::HKEY k;
  if (platform::RegOpenKeyExA(platform::HKEY_CLASSES_ROOT, key.c_str(), 0, platform::KEY_READ,
                              &k) != platform::ERROR_SUCCESS)
    return false;
  platform::RegCloseKey(k);
  return true;
}

std::vector<std::string> RunOnceValues() {
  std::vector<std::string> names;
  platform::HKEY k;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, kRunOnce, 0, platform::KEY_READ, &k))
    return names;
  char name[256];
  for (platform::DWORD i = 0;; ++i) {
    platform::DWORD size = sizeof name;
    if (platform::RegEnumValueA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr)) break;
    names.push_back(name);
  }
  platform::RegCloseKey(k);
  return names;
}

class Registration : public InstallFixture {
 protected:
  Registration() { run_.Progress = &progress_; }

  // The registration program first in the list: it is still placed last.
  void AddEntries(bool with_regsvr) {
    if (with_regsvr) {
      project_.Entries[seFile].clear();
      auto& lib = AddFile("{sys}\\placeholder.txt", "x");  // makes the setup register something
      lib.Options.Include(foRegisterServer);
      ASSERT_TRUE(mksetup::AddRegistrationProgram(
          project_, FileBytes(kovo_test::ProgramPath("kovo-regsvr"))));
      // Keep only the registration program, then add the real entries after it.
      auto regsvr = std::move(project_.Entries[seFile].back());
      project_.Entries[seFile].clear();
      project_.Entries[seFile].push_back(std::move(regsvr));
    }
    AddFile("{app}\\selfreg.dll", FileBytes(KOVO_SELFREG_SO)).Options.Include(foRegisterServer);
    AddFile("{app}\\kovo.tlb", FileBytes(KOVO_SOURCE_DIR "/tests/platform/fixtures/kovo_test.tlb"))
        .Options.Include(foRegisterTypeLib);
  }
  void Install() {
    CopyFiles(run_);
    RegisterFiles(run_);
  }

  TInstallRun run_;
  TRecordingProgress progress_;
};

TEST_F(Registration, RegistersAtOnceAndRollsBack) {
  AddEntries(true);
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  NeedsRestart = false;
  Install();
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
  EXPECT_TRUE(ClassKey(kClass));
  EXPECT_TRUE(ClassKey(std::string(kTypeLib) + "\\2.5\\409\\win32"));
  // Without a restart the registration program is not needed.
  EXPECT_TRUE(run_.RegSvrExeFilename.empty());
  EXPECT_TRUE(RunOnceValues().empty());
  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(Registration, WaitsForTheNextStartWhenARestartIsNeeded) {
  AddEntries(true);
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  NeedsRestart = true;
  Install();
  EXPECT_FALSE(ClassKey(kClass));
  ASSERT_FALSE(run_.RegSvrExeFilename.empty());
  EXPECT_EQ(PathExtractPath(run_.RegSvrExeFilename), AddBackslash(WinDir));
  const std::string list =
      run_.RegSvrExeFilename.substr(0, run_.RegSvrExeFilename.size() - 4) + ".lst";
  EXPECT_EQ(Read(list),
            "* List of files to be registered on the next reboot. DO NOT EDIT! *\r\n\r\n"
            "[s]C:\\App\\selfreg.dll\r\n[t]C:\\App\\kovo.tlb\r\n");
  EXPECT_EQ(RunOnceValues(), std::vector<std::string>{"KovoSetupRegFile.0000000001"});

  // Rolled back: the program, its list and the RunOnce value were the run's own.
  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(Registration, TheNextStartRegistersAndTheUninstallUnregisters) {
  AddEntries(true);
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  NeedsRestart = true;
  Install();
  // Kept for the uninstall, as the driver saves it.
  const auto records = run_.UninstLog.Records;
  run_.UninstLog.Commit();

  const platform::BootResult boot = platform::RunBootWork();
  EXPECT_TRUE(boot.errors.empty());
  EXPECT_TRUE(ClassKey(kClass));
  EXPECT_TRUE(ClassKey(std::string(kTypeLib) + "\\2.5\\409\\win32"));
  EXPECT_TRUE(RunOnceValues().empty());

  TUninstallLog uninstall;
  for (const TUninstallRec& r : records)
    if (r.Typ < utRollbackRestoreFile) uninstall.Records.push_back(r);
  EXPECT_TRUE(uninstall.PerformUninstall(true, {}));
  EXPECT_FALSE(ClassKey(kClass));
  EXPECT_FALSE(ClassKey(kTypeLib));
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

}  // namespace
}  // namespace setup::test
