/*
 * Runs PerformUninstall over hand-built logs inside a throwaway machine and checks the files,
 * registry values, INI entries, fonts and type libraries it leaves behind. A test first puts the
 * machine into the state an installation would have produced, adding the matching records to log_
 * as it goes, then calls PerformUninstall with false for a rollback or true for the uninstaller.
 * Records are undone from the newest to the oldest, so the order of the Add calls is part of what
 * is tested. Errors and progress are collected by a recording subclass of the log and inspected
 * afterwards. The last test needs no machine, as it checks only the rule that decides which
 * registry keys may be deleted.
 */
#include "install/uninstall_processing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "font_builder.h"
#include "install/delete_guard.h"
#include "install/uninstall_log.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/journal.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/typelib.h"
#include "startup/common_functions.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/reg_functions.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::HKEY_LOCAL_MACHINE;

// Records what the processing reports instead of showing it.
class TRecordingLog : public TUninstallLog {
 public:
  // The exception is kept as text, so a test can count the failures and match them in the order
  // they happened.
  void HandleException(const std::exception& e) override { errors.push_back(e.what()); }
  void StatusUpdate(int start, int cur) override { statuses.emplace_back(start, cur); }
  std::vector<std::string> errors;
  std::vector<std::pair<int, int>> statuses;
};

// Builds the stored form of a registry value in a restore record: the type as four little-endian
// bytes, then the raw data. For REG_DWORD, which is 4, and the value 7 the result is 04 00 00 00
// 07 00 00 00.
std::string DwordBytes(std::uint32_t type, const std::string& data) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(type >> (8 * i));
  return s + data;
}

// Gives each test its own machine and an empty log. The windows argument picks the Windows family
// and defaults to NT 4; subclasses pass another one to run on Windows 95.
class UninstallProcessing : public ::testing::Test {
 protected:
  explicit UninstallProcessing(const char* windows = "nt4")
      : machine_(platform::MachineOptions{windows}) {
    // The version query has to come after machine_ is built, which holds here because members are
    // initialized before the constructor body runs.
    GetWindowsVersion();
    // Message texts are set by hand because no message file is loaded here. %1 takes the reported
    // detail, so record type 0x99 comes out as "Unknown entry ($99)".
    SetupMessages[msgUninstallUnknownEntry] = "Unknown entry (%1)";
    SetupMessages[msgLastErrorMessage] = "%1.\r\n\r\nError %2: %3";
  }
  // SetupMessages outlives the fixture, so it is emptied to keep these texts from reaching the
  // next test.
  ~UninstallProcessing() override { SetupMessages = {}; }

  fs::path Host(const std::string& rel) { return machine_.drive_c() / rel; }
  void Write(const std::string& rel, const std::string& data) { machine_.WriteOnC(rel, data); }
  std::string Read(const std::string& rel) { return machine_.ReadOnC(rel); }
  // Creates the key if needed and writes the data byte for byte, so string values must bring their
  // own terminating null. The function returns void because ASSERT_EQ requires it; a failed
  // assertion leaves this helper but not the test that called it.
  static void SetValue(const std::string& subkey, const std::string& name, platform::DWORD type,
                       const std::string& data) {
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                                        platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    platform::RegSetValueExA(key, name.c_str(), 0, type,
                             reinterpret_cast<const platform::BYTE*>(data.data()),
                             static_cast<platform::DWORD>(data.size()));
    platform::RegCloseKey(key);
  }
  static bool KeyExists(const std::string& subkey) {
    platform::HKEY key = 0;
    // Registry calls return 0 on success, so a nonzero result means that the key could not be
    // opened.
    if (platform::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, platform::KEY_READ, &key))
      return false;
    platform::RegCloseKey(key);
    return true;
  }
  // Returns the type number, a colon and the raw bytes, so one comparison covers both type and
  // data. A DWORD of 7 reads as "4:" followed by 07 00 00 00, six characters in total. A missing
  // key and a missing value give different placeholder texts.
  static std::string Value(const std::string& subkey, const std::string& name) {
    platform::HKEY key = 0;
    if (platform::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, platform::KEY_READ, &key))
      return "<no key>";
    std::string out = "<no value>";
    platform::DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the size; the second one fills a string of
    // exactly that length.
    if (platform::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == 0) {
      out.assign(size, '\0');
      platform::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                 reinterpret_cast<platform::BYTE*>(out.data()), &size);
      out = std::to_string(type) + ":" + out;
    }
    platform::RegCloseKey(key);
    return out;
  }

  kovo_test::TempMachine machine_;
  TRecordingLog log_;
};

// Each kind of change is recorded the way an installation would record it, then rolled back. The
// test depends on the reverse order throughout: contents are recorded after their container, and a
// replacement after the original it displaced.
TEST_F(UninstallProcessing, RollbackUndoesWhatTheRunCreatedAndRestoresWhatItReplaced) {
  // Before the run: a file, a registry value and an INI value that the run replaces.
  Write("Data/keep.txt", "old");
  // The read-only attribute and the old write time must both survive the rollback, which shows
  // that the original file itself comes back and not a fresh copy of its text.
  platform::SetFileAttributesA("C:\\Data\\keep.txt", platform::FILE_ATTRIBUTE_READONLY);
  const auto old_time = fs::last_write_time(Host("Data/keep.txt"));
  // Mode starts as a DWORD and is later overwritten with a string, so the restore has to bring
  // back the type as well as the data.
  SetValue("Software\\Kept", "Mode", platform::REG_DWORD, std::string("\x07\0\0\0", 4));
  SetIniString("Main", "Color", "blue", "C:\\Data\\app.ini");

  // The run, as the install steps record it.
  log_.Add(utStartInstall, {"KOVO", "User", "C:\\App", std::string(16, '\0')}, 0);
  fs::create_directories(Host("App/Sub"));
  // The parent directory is recorded before its child. Undone backwards, new.txt goes first, then
  // Sub, then App, so each directory is empty when its turn comes.
  log_.Add(utDeleteDirOrFiles, {"C:\\App"}, utDeleteDirOrFiles_IsDir);
  log_.Add(utDeleteDirOrFiles, {"C:\\App\\Sub"}, utDeleteDirOrFiles_IsDir);
  log_.Add(utDeleteDirOrFiles, {"C:\\App\\Sub"}, 0x0D | utDeleteDirOrFiles_Extra);  // uninstaller's
  Write("App/Sub/new.txt", "new");
  log_.Add(utDeleteFile, {"C:\\App\\Sub\\new.txt", ""}, 0);
  // Renaming keeps the original's time and attributes, which a copy might lose. The restore record
  // is added before the delete record of the replacement, so the rollback first removes the
  // replacement and then moves the original back to the freed name.
  fs::rename(Host("Data/keep.txt"), Host("Data/ks-00001.tmp"));
  log_.Add(utRollbackRestoreFile, {"C:\\Data\\ks-00001.tmp", "C:\\Data\\keep.txt"}, 0);
  Write("Data/keep.txt", "replacement");
  log_.Add(utDeleteFile, {"C:\\Data\\keep.txt", ""}, utDeleteFile_ExistedBeforeInstall);
  Write("Data/Old/inner.txt", "inner");  // a directory an install-time delete moved aside
  fs::rename(Host("Data/Old"), Host("Data/ks-00002.tmp"));
  log_.Add(utRollbackRestoreFile, {"C:\\Data\\ks-00002.tmp", "C:\\Data\\Old"}, 0);
  log_.Add(utRollbackDeleteRegKey, {"Software\\New"}, HKEY_LOCAL_MACHINE);
  // Deep is recorded after its parent key, so it is removed first. The value X, recorded later
  // still, is gone before either key is tried.
  log_.Add(utRollbackDeleteRegKey, {"Software\\New\\Deep"}, HKEY_LOCAL_MACHINE);
  SetValue("Software\\New\\Deep", "X", platform::REG_SZ, std::string("1\0", 2));
  log_.Add(utRegDeleteValue, {"Software\\New\\Deep", "X"}, HKEY_LOCAL_MACHINE);
  log_.Add(
      utRollbackRestoreRegValue,
      {"Software\\Kept", "Mode", DwordBytes(platform::REG_DWORD, std::string("\x07\0\0\0", 4))},
      HKEY_LOCAL_MACHINE);
  SetValue("Software\\Kept", "Mode", platform::REG_SZ, std::string("new\0", 4));
  log_.Add(utRollbackRestoreIniValue, {"C:\\Data\\app.ini", "Main", "Color", "blue"}, 0);
  SetIniString("Main", "Color", "red", "C:\\Data\\app.ini");
  // Empty strings stand for the wider levels: this record covers the file, the next one section S,
  // and the last one the entry K. Backwards that empties the section, then the file, and new.ini
  // must be gone at the end.
  log_.Add(utRollbackDeleteIni, {"C:\\Data\\new.ini", "", ""}, 0);
  log_.Add(utRollbackDeleteIni, {"C:\\Data\\new.ini", "S", ""}, 0);
  SetIniString("S", "K", "v", "C:\\Data\\new.ini");
  log_.Add(utIniDeleteEntry, {"C:\\Data\\new.ini", "S", "K"}, 0);

  EXPECT_TRUE(log_.PerformUninstall(false, {}));
  EXPECT_TRUE(log_.errors.empty()) << log_.errors[0];
  // Processing uses up the log, so a second call would find nothing left to undo.
  EXPECT_EQ(log_.Count(), 0);
  EXPECT_FALSE(fs::exists(Host("App")));
  EXPECT_EQ(Read("Data/keep.txt"), "old");
  EXPECT_EQ(fs::last_write_time(Host("Data/keep.txt")), old_time);
  EXPECT_TRUE(platform::GetFileAttributesA("C:\\Data\\keep.txt") &
              platform::FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(fs::exists(Host("Data/ks-00001.tmp")));
  EXPECT_EQ(Read("Data/Old/inner.txt"), "inner");
  EXPECT_FALSE(KeyExists("Software\\New"));
  EXPECT_EQ(Value("Software\\Kept", "Mode"), std::string("4:\x07\0\0\0", 6));
  EXPECT_EQ(GetIniString("Main", "Color", "", "C:\\Data\\app.ini"), "blue");
  EXPECT_FALSE(fs::exists(Host("Data/new.ini")));
  // Progress counts down: the first report has the current number equal to the total, and the last
  // one has it at 0 with the total unchanged.
  EXPECT_EQ(log_.statuses.front().second, log_.statuses.front().first);
  EXPECT_EQ(log_.statuses.back(), std::make_pair(log_.statuses.front().first, 0));
}

// The deleted tree travels in the log as REGEDIT4 text. Undoing runs backwards, so the
// half-written new key is deleted before the text is imported; otherwise the value Partial would
// stay among the restored ones and the final export would differ.
TEST_F(UninstallProcessing, RollbackRestoresADeletedKeyTree) {
  SetValue("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1", "DisplayName",
           platform::REG_SZ, std::string("App\0", 4));
  // A subkey holding an unnamed binary value makes the export cover nesting, the default value and
  // data that is not a string.
  SetValue("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1\\Sub", "", 3, "\x01");
  const std::string path =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1";
  // The export serves twice, as the payload of the restore record and as the expected state after
  // the rollback.
  const std::string before = platform::ExportRegEdit4(path);
  log_.Add(utRollbackRestoreRegKey,
           {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1", before},
           HKEY_LOCAL_MACHINE);
  RegDeleteKeyIncludingSubkeys(HKEY_LOCAL_MACHINE,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1");
  // Stands for a new installation that had begun to write the same key when it was rolled back.
  SetValue("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1", "Partial",
           platform::REG_SZ, std::string("x\0", 2));
  log_.Add(utRegDeleteEntireKey,
           {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1"},
           HKEY_LOCAL_MACHINE);

  EXPECT_TRUE(log_.PerformUninstall(false, {}));
  EXPECT_EQ(platform::ExportRegEdit4(path), before);
}

// A delete record with a second path describes a file that could not be replaced at once. The
// rollback deletes the waiting file named there and leaves the existing library alone, yet still
// takes back this run's share of the usage count, from 3 to 2.
TEST_F(UninstallProcessing, RollbackOfAPendingReplacementDeletesOnlyTheTemporaryFile) {
  Write("App/lib.dll", "in use");
  Write("App/ks-00002.tmp", "pending");
  log_.Add(utDeleteFile, {"C:\\App\\lib.dll", "C:\\App\\ks-00002.tmp"},
           utDeleteFile_ExistedBeforeInstall | utDeleteFile_SharedFile);
  SetValue("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "C:\\App\\lib.dll",
           platform::REG_DWORD, std::string("\x03\0\0\0", 4));
  EXPECT_TRUE(log_.PerformUninstall(false, {}));
  EXPECT_EQ(Read("App/lib.dll"), "in use");
  EXPECT_FALSE(fs::exists(Host("App/ks-00002.tmp")));
  EXPECT_EQ(Value("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "C:\\App\\lib.dll"),
            std::string("4:\x02\0\0\0", 6));
}

// DecrementSharedCount returns true only when the count reaches zero, and then the value is
// removed. Otherwise the new count is written back in the stored type: the string "3" becomes "2",
// and the two binary bytes 05 00 become the four bytes 04 00 00 00. Text that is no number, such
// as "abc", is replaced by a DWORD of 1.
TEST_F(UninstallProcessing, SharedCountsFollowTheirStoredType) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  struct Case {
    platform::DWORD type;
    std::string data;
    bool zero;
    std::string after;
  } cases[] = {
      {platform::REG_DWORD, std::string("\x01\0\0\0", 4), true, "<no value>"},
      {platform::REG_SZ, std::string("3\0", 2), false, std::string("1:2\0", 4)},
      {platform::REG_SZ, std::string("abc\0", 4), false, std::string("4:\x01\0\0\0", 6)},
      {platform::REG_BINARY, std::string("\x05\0", 2), false, std::string("3:\x04\0\0\0", 6)},
  };
  for (const Case& c : cases) {
    // The same value name is overwritten in each round, so no case depends on what the one before
    // it left.
    SetValue(key, "C:\\x.dll", c.type, c.data);
    EXPECT_EQ(DecrementSharedCount("C:\\x.dll"), c.zero) << c.after;
    EXPECT_EQ(Value(key, "C:\\x.dll"), c.after);
  }
  // A file that has no count is not reported as having reached zero.
  EXPECT_FALSE(DecrementSharedCount("C:\\none.dll"));

  // A shared file whose count reaches zero in rollback is deleted.
  Write("App/shared.dll", "x");
  SetValue(key, "C:\\App\\shared.dll", platform::REG_DWORD, std::string("\x01\0\0\0", 4));
  log_.Add(utDeleteFile, {"C:\\App\\shared.dll", ""}, utDeleteFile_SharedFile);
  EXPECT_TRUE(log_.PerformUninstall(false, {}));
  EXPECT_FALSE(fs::exists(Host("App/shared.dll")));
}

TEST_F(UninstallProcessing, UnsafeTargetsAreRefusedAndTheRestGoesOn) {
  Write("WINNT/SYSTEM32/keep.dll", "x");
  Write("App/a.txt", "x");
  // These spellings lead to a drive root, the Windows directory or its system directory, apart
  // from the empty path. Case, a trailing backslash, a ".." step and a wildcard must not hide the
  // real target: C:\App\..\WINNT is C:\WINNT.
  const std::pair<std::string, std::int32_t> refused[] = {
      {"", 0x0F},
      {"C:\\", 0x0F},
      {"C:", 0x0F},
      {"C:\\WINNT", 0x0F},
      {"c:\\winnt\\system32\\", 0x0F},
      {"C:\\App\\..\\WINNT", 0x0F},
      {"C:\\WINNT\\*.*", 0x0D},
  };
  // Recorded first and therefore undone last, so its disappearance proves that the refusals before
  // it did not stop the run.
  log_.Add(utDeleteFile, {"C:\\App\\a.txt", ""}, 0);
  for (const auto& [path, flags] : refused) log_.Add(utDeleteDirOrFiles, {path}, flags);
  log_.Add(utRegDeleteEntireKey, {"Software"}, HKEY_LOCAL_MACHINE);
  log_.Add(utRegDeleteEntireKey, {""}, HKEY_LOCAL_MACHINE);
  log_.Add(utRegDeleteEntireKey, {"Software\\Microsoft\\Windows"}, HKEY_LOCAL_MACHINE);
  log_.Add(utRegDeleteEntireKey, {"CLSID"}, platform::HKEY_CLASSES_ROOT);
  // A type number without a handler has to produce an error entry and not end the processing.
  log_.Add(static_cast<TUninstallRecTyp>(0x99), {}, 0);

  EXPECT_FALSE(log_.PerformUninstall(true, {}));
  // Seven paths, four registry keys and one unknown type make 12 errors. They arrive in reverse
  // order: index 0 is the unknown type, 1 to 4 are the keys from CLSID back to Software, and 5 is
  // the wildcard path, the last of the seven added.
  ASSERT_EQ(log_.errors.size(), 12u);
  EXPECT_EQ(log_.errors[0], "Unknown entry ($99)");
  EXPECT_NE(log_.errors[1].find("RegDeleteKey(\"HKEY_CLASSES_ROOT\\CLSID\")"), std::string::npos);
  EXPECT_NE(log_.errors[5].find("DelTree(\"C:\\WINNT\\*.*\")"), std::string::npos);
  EXPECT_TRUE(fs::exists(Host("WINNT/SYSTEM32/keep.dll")));
  EXPECT_TRUE(KeyExists("Software\\Microsoft\\Windows\\CurrentVersion"));
  EXPECT_FALSE(fs::exists(Host("App/a.txt")));  // processing went on
}

// Records sharing a run-once id run a single time. Since the newest comes first, "third" runs
// without an id, "second" claims the id, and "first" is skipped, which gives the order in ran.txt.
TEST_F(UninstallProcessing, TheUninstallerRunsEachRunOnceIdOnceAndSkipsRollbackRecords) {
  // A shell script plays the program and appends its first argument to ran.txt. The file name is
  // relative, so finding the file in App also shows which directory the program was started in.
  Write("App/note.exe", "#!/bin/sh\necho \"$1\" >> ran.txt\n");
  log_.Add(utRun, {"C:\\App\\note.exe", "first", "", "once"}, 0);
  log_.Add(utDeleteFile, {"C:\\App\\x.txt", ""}, 0);
  log_.Add(utRun, {"C:\\App\\note.exe", "second", "", "once"}, 0);
  log_.Add(utRun, {"C:\\App\\note.exe", "third", "", ""}, 0);
  log_.Add(utRollbackDeleteFile, {"C:\\App\\note.exe"}, 0);
  EXPECT_FALSE(log_.PerformUninstall(true, {}));  // the rollback record is unknown here
  EXPECT_EQ(Read("App/ran.txt"), "third\nsecond\n");
  // The rollback record names this very file, so its survival shows that the record was reported
  // but not carried out.
  EXPECT_TRUE(fs::exists(Host("App/note.exe")));
}

// unins000.dat has no record and keeps App from being empty, so the directory can go only if its
// removal is tried again after the callback has deleted that file.
TEST_F(UninstallProcessing, TheCompletionCallbackComesBeforeTheLastTryAtDirectories) {
  Write("App/unins000.dat", "x");
  log_.Add(utDeleteDirOrFiles, {"C:\\App"}, utDeleteDirOrFiles_IsDir);
  EXPECT_TRUE(log_.PerformUninstall(true, [&] { platform::DeleteFileA("C:\\App\\unins000.dat"); }));
  EXPECT_FALSE(fs::exists(Host("App")));
}

TEST_F(UninstallProcessing, AnIniFileGoesOnlyWhenNothingIsLeftInIt) {
  SetIniString("App", "K", "v", "C:\\a.ini");
  SetIniString("App", "K", "v", "C:\\b.ini");
  SetIniString("Other", "K", "v", "C:\\b.ini");
  log_.Add(utIniDeleteSection, {"C:\\a.ini", "App"}, 0);
  log_.Add(utIniDeleteSection, {"C:\\b.ini", "App"}, 0);
  EXPECT_TRUE(log_.PerformUninstall(true, {}));
  EXPECT_FALSE(fs::exists(Host("a.ini")));
  EXPECT_EQ(GetIniString("Other", "K", "", "C:\\b.ini"), "v");
}

// Without records there is no countdown, just one report of 0 out of 0.
TEST_F(UninstallProcessing, AnEmptyLogReportsOnceAndSucceeds) {
  EXPECT_TRUE(log_.PerformUninstall(false, {}));
  EXPECT_EQ(log_.statuses, (std::vector<std::pair<int, int>>{{0, 0}}));
}

// Rollback of a file left for replacement at the next start takes back its
// pending move too, so the next start neither fails nor acts on it.
class PendingReplacementRollback : public UninstallProcessing,
                                   public ::testing::WithParamInterface<const char*> {
 protected:
  // The test parameter is the name of the Windows family and goes straight to the base fixture, so
  // the machine is already the right one when the test body starts.
  PendingReplacementRollback() : UninstallProcessing(GetParam()) {}
};

TEST_P(PendingReplacementRollback, TakesBackTheMoveWithTheTemporaryFile) {
  Write("App/lib.dll", "in use");
  Write("App/ks-00002.tmp", "pending");
  Write("App/ks-00003.tmp", "another run's");
  // This move belongs to someone else and is queued before the snapshots are taken, so the
  // rollback must leave it in place.
  RestartReplace("C:\\App\\ks-00003.tmp", "C:\\App\\other.dll");
  // NT keeps pending moves in the registry under System, and Windows 95 keeps them in WININIT.INI.
  // Both places are captured on both families, so a change in the wrong one would show up as well.
  const std::string before = platform::ExportRegEdit4("HKEY_LOCAL_MACHINE\\System");
  const bool had_wininit =
      fs::exists(Host(std::string(IsNT ? "WINNT" : "WINDOWS") + "/WININIT.INI"));
  const std::string wininit_before =
      had_wininit ? Read(std::string(IsNT ? "WINNT" : "WINDOWS") + "/WININIT.INI") : "";
  // Queued after the snapshots, so this move is the one difference the rollback has to take back;
  // the state must then match them exactly.
  RestartReplace("C:\\App\\ks-00002.tmp", "C:\\App\\lib.dll");
  log_.Add(utDeleteFile, {"C:\\App\\lib.dll", "C:\\App\\ks-00002.tmp"},
           utDeleteFile_ExistedBeforeInstall);
  EXPECT_TRUE(log_.PerformUninstall(false, {}));
  EXPECT_FALSE(fs::exists(Host("App/ks-00002.tmp")));
  EXPECT_EQ(platform::ExportRegEdit4("HKEY_LOCAL_MACHINE\\System"), before);
  const std::string wininit = std::string(IsNT ? "WINNT" : "WINDOWS") + "/WININIT.INI";
  EXPECT_EQ(fs::exists(Host(wininit)), had_wininit);
  if (had_wininit) {
    EXPECT_EQ(Read(wininit), wininit_before);
  }
  // Only the other run's move is left for the start.
  platform::BootResult boot = platform::RunBootWork();
  // A move left behind would look for a temporary file that no longer exists, so an error-free
  // start confirms that it was withdrawn.
  EXPECT_TRUE(boot.errors.empty());
  EXPECT_EQ(Read("App/lib.dll"), "in use");
  EXPECT_EQ(Read("App/other.dll"), "another run's");
}

INSTANTIATE_TEST_SUITE_P(Families, PendingReplacementRollback, ::testing::Values("nt4", "win95"));

class UninstallProcessing95 : public UninstallProcessing {
 protected:
  UninstallProcessing95() : UninstallProcessing("win95") {}
};

// Deleting a font also removes its registry value and its entry in the loaded font table, and
// deleting a registered type library also removes its keys. The record of a font carries two extra
// strings for this, the name of the value and the name of the font file.
TEST_F(UninstallProcessing95, AFontLeavesTheTableAndATypeLibraryItsKeys) {
  const std::string fonts = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
  Write("WINDOWS/Fonts/kovo.ttf", kovo_test::TrueType("Kovo Sans", "Kovo Sans"));
  SetValue(fonts, "Kovo Sans (TrueType)", platform::REG_SZ, std::string("kovo.ttf\0", 9));
  ASSERT_EQ(platform::AddFontResourceA("C:\\WINDOWS\\Fonts\\kovo.ttf"), 1);
  // The empty file makes sure that App exists, because copy_file does not create directories. It
  // is also why the copy has to be allowed to overwrite.
  Write("App/kovo.tlb", "");
  fs::copy_file(KOVO_SOURCE_DIR "/tests/platform/fixtures/kovo_test.tlb", Host("App/kovo.tlb"),
                fs::copy_options::overwrite_existing);
  platform::ITypeLib* lib = nullptr;
  ASSERT_EQ(platform::LoadTypeLib("C:\\App\\kovo.tlb", &lib), platform::S_OK);
  ASSERT_EQ(platform::RegisterTypeLib(lib, "C:\\App\\kovo.tlb", nullptr), platform::S_OK);
  // LoadTypeLib handed out a reference that the caller owns, so it is released once the
  // registration is done.
  lib->Release();
  const std::string typelib_key =
      "Software\\Classes\\TypeLib\\{6F1C3A2E-9B4D-4E21-8A7F-2C5D0E9B1A34}";
  // Checked beforehand, since the later check that the key is gone would otherwise pass even if
  // the registration had never written it.
  ASSERT_TRUE(KeyExists(typelib_key));

  log_.Add(utDeleteFile, {"C:\\WINDOWS\\Fonts\\kovo.ttf", "", "Kovo Sans (TrueType)", "kovo.ttf"},
           utDeleteFile_IsFont);
  log_.Add(utDeleteFile, {"C:\\App\\kovo.tlb", ""}, utDeleteFile_RegisteredTypeLib);
  EXPECT_TRUE(log_.PerformUninstall(true, {}));
  EXPECT_TRUE(log_.errors.empty()) << log_.errors[0];
  EXPECT_FALSE(fs::exists(Host("WINDOWS/Fonts/kovo.ttf")));
  EXPECT_EQ(Value(fonts, "Kovo Sans (TrueType)"), "<no value>");
  EXPECT_TRUE(platform::FontTable().empty());
  // The font change message is the last entry in the journal, so running programs are told to
  // refresh their font lists.
  EXPECT_EQ(platform::ReadJournal().back(), "WM_FONTCHANGE");
  EXPECT_FALSE(KeyExists(typelib_key));
  EXPECT_FALSE(fs::exists(Host("App/kovo.tlb")));
  // Unregistering what is not registered fails.
  EXPECT_FALSE(UnregisterTypeLib("C:\\App\\kovo.tlb"));
}

// Compares without regard to case or a trailing backslash. The shared key itself is refused, while
// a key of one application below it may go: Uninstall is refused but Uninstall\App_ks1 is not, and
// CLSID is refused but CLSID\{1234} is not.
TEST(DeleteGuard, KeysWindowsSharesAreRefused) {
  using platform::HKEY_CLASSES_ROOT;
  using platform::HKEY_CURRENT_USER;
  struct Case {
    platform::HKEY root;
    const char* subkey;
    bool unsafe;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, "", true},
      {HKEY_LOCAL_MACHINE, "\\", true},
      {HKEY_CURRENT_USER, "Software", true},
      {HKEY_LOCAL_MACHINE, "software\\microsoft", true},
      {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", true},
      {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_ks1",
       false},
      {HKEY_LOCAL_MACHINE, "Software\\My Company", false},
      {HKEY_CLASSES_ROOT, "CLSID", true},
      {HKEY_CLASSES_ROOT, "CLSID\\{1234}", false},
      {HKEY_CLASSES_ROOT, "MyApp.Document", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUnsafeDeleteKey(c.root, c.subkey), c.unsafe) << c.subkey;
}

}  // namespace
}  // namespace setup
