/*
 * Exercises the steps that give an installed program its uninstaller: choosing numbered file
 * names, replacing the program, storing its messages, writing its registry key and recording the
 * uninstall entries. Each test sets up the project and calls Load before the step, because the
 * steps work from the loaded header and entries. A step takes its file names and states from a
 * TInstallRun and leaves its undo records in that run's UninstLog. Several tests then call
 * PerformUninstall on this log to play a rollback, and compare files or registry with what was
 * there before.
 */
#include "install/uninstall_files.h"

#include "install/delete_guard.h"
#include "install_fixture.h"
#include "platform/faults.h"
#include "platform/machine.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "startup/entry_selection.h"
#include "startup/reg_functions.h"

namespace setup::test {
namespace {

constexpr char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The tests share the project and machine of the base fixture. Tests that loop over cases call
// Load once per case, so they must free the entry lists between rounds.
class UninstallFiles : public InstallFixture {
 protected:
  // The base name is derived from the AppId in the loaded header, so it can only be computed after
  // WriteAndLoad. WriteUninstallRegKey needs it to build and recognize key names.
  void Load() {
    WriteAndLoad();
    UninstallRegKeyBaseName = MakeUninstallRegKeyBaseName(SetupHeader.AppId);
  }
  // The smallest log that belongs to an app: its id and one start record. ChooseUninstallFiles
  // tells logs apart by the id.
  static TUninstallLog LogOf(const std::string& app_id) {
    TUninstallLog log;
    log.AppId = app_id;
    log.Add(utStartInstall, {"", "", "", std::string(16, '\0')}, 0);
    return log;
  }
  // Creates the key, with any missing parents, and sets one string in it. The size passed for
  // REG_SZ counts the closing zero, hence the + 1. ASSERT_EQ leaves only this helper, so the
  // calling test goes on after a failure.
  static void SetString(platform::HKEY root, const std::string& subkey, const char* name,
                        const std::string& value) {
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0,
                                        platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    platform::RegSetValueExA(key, name, 0, platform::REG_SZ,
                             reinterpret_cast<const platform::BYTE*>(value.c_str()),
                             static_cast<platform::DWORD>(value.size() + 1));
    platform::RegCloseKey(key);
  }
  // A text snapshot of a key and all below it, so that two states can be compared as strings. A
  // key that cannot be exported gives a fixed text instead of ending the test.
  static std::string Export(const std::string& key) {
    try {
      return platform::ExportRegEdit4(key);
    } catch (const platform::RegEdit4Error&) {
      return "<none>";
    }
  }
  TInstallRun run_;
};

// Append and overwrite take the number of a log with this AppId wherever it stands: with logs at 0
// and 5, overwrite picks 5 although 1 is free. Without such a log, or in new mode, the first
// unused number is taken, and a lone .exe is enough to make a number used.
TEST_F(UninstallFiles, NumbersFollowTheLogsOfThisAppAndTheMode) {
  struct Case {
    const char* name;
    TSetupUninstallLogMode mode;
    std::vector<std::pair<int, std::string>> logs;  // number -> AppId ("" = an .exe alone)
    int chosen;
    // created means that the run made the .dat itself to reserve the number. Overwrite has both
    // flags false: the log was already there, but its records are not to be kept.
    bool append, created;
  } cases[] = {
      {"empty folder", lmAppend, {}, 0, false, true},
      {"exe without log counts as used", lmNew, {{0, ""}}, 1, false, true},
      {"own log after others",
       lmAppend,
       {{0, "A"}, {1, "B"}, {2, ""}, {3, "C"}, {4, "D"}, {5, "TestApp"}},
       5,
       true,
       false},
      {"overwrite reuses the number", lmOverwrite, {{0, "A"}, {5, "TestApp"}}, 5, false, false},
      {"new ignores its own log", lmNew, {{0, "TestApp"}}, 1, false, true},
  };
  for (const Case& c : cases) {
    project_.Header.UninstallLogMode = c.mode;
    Load();
    // Files of the previous case would count as used numbers, so each case starts without the
    // folder.
    fs::remove_all(Host("C:\\App"));
    for (const auto& [n, app] : c.logs) {
      char base[32];
      // The precision pads the number to three digits, so 5 gives unins005.
      std::snprintf(base, sizeof base, "C:\\App\\unins%.3d", n);
      Write(std::string(base) + ".exe", "exe");
      if (!app.empty()) LogOf(app).Save(std::string(base) + ".dat", false, false);
    }
    TInstallRun run;
    ChooseUninstallFiles(run);
    char expected[32];
    std::snprintf(expected, sizeof expected, "C:\\App\\unins%.3d", c.chosen);
    EXPECT_EQ(run.UninstallDataFilename, std::string(expected) + ".dat") << c.name;
    EXPECT_EQ(run.UninstallExeFilename, std::string(expected) + ".exe") << c.name;
    EXPECT_EQ(run.UninstallMsgFilename, std::string(expected) + ".msg") << c.name;
    EXPECT_EQ(run.AppendToExistingLog, c.append) << c.name;
    EXPECT_EQ(run.UninstallDataCreated, c.created) << c.name;
    EXPECT_TRUE(Exists(run.UninstallDataFilename)) << c.name;
    // The reserved .dat goes again on rollback; a log that was there stays.
    run.UninstLog.PerformUninstall(false, {});
    EXPECT_EQ(Exists(run.UninstallDataFilename), !c.created) << c.name;
    // The next round loads the project again, so the lists of this round are freed first.
    FreeEntryLists();
  }
}

// The numbers run from 000 to 999, so a thousand files use them up. Upper-case names with a
// foreign extension show that neither letter case nor extension makes a number free.
TEST_F(UninstallFiles, AFullFolderIsAnError) {
  Load();
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "C:\\App\\UNINS%.3d.x", n);
    Write(name, "");
  }
  try {
    ChooseUninstallFiles(run_);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), FmtSetupMessage1(msgErrorTooManyFilesInDir, "C:\\App"));
  }
}

TEST_F(UninstallFiles, ReplacingTheUninstallerKeepsTheOldOneUntilCommit) {
  Load();
  Write("C:\\App\\unins000.exe", "old uninstaller");
  Write("C:\\App\\ks-new.tmp", "new uninstaller");
  run_.UninstallExeFilename = "C:\\App\\unins000.exe";
  run_.UninstallTempExeFilename = "C:\\App\\ks-new.tmp";
  run_.UninstallExeState = 2;
  ReplaceUninstallerExe(run_);
  // The emptied name marks the temporary file as used: it now stands under the uninstaller's final
  // name.
  EXPECT_TRUE(run_.UninstallTempExeFilename.empty());
  EXPECT_EQ(Read("C:\\App\\unins000.exe"), "new uninstaller");
  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Read("C:\\App\\unins000.exe"), "old uninstaller");

  // A rename that keeps failing: Cancel (the box's default) aborts, and the
  // old uninstaller is still there for the rollback to keep.
  Write("C:\\App\\ks-new.tmp", "new uninstaller");
  TInstallRun failing;
  failing.UninstallExeFilename = "C:\\App\\unins000.exe";
  failing.UninstallTempExeFilename = "C:\\App\\ks-new.tmp";
  // The 5 after the colon is the error code to report; it comes back in the box's text below as "5
  // - ". Resetting the counters keeps the renames of the first half of the test out of the count.
  platform::CurrentMachine().SetSetting("Faults", "rename", "2:5");
  platform::ResetFaultCounters();
  EXPECT_THROW(ReplaceUninstallerExe(failing), EAbort);
  // Lifted before the rollback, whose own file work must not meet the fault.
  platform::CurrentMachine().SetSetting("Faults", "rename", "");
  // ASSERT, because back() on an empty list is undefined behaviour.
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().text.find("C:\\App\\unins000.exe\r\n\r\n" +
                                    SetupMessages[msgErrorRenamingTemp] + "\r\n\r\n5 - "),
            std::string::npos)
      << boxes_.back().text;
  failing.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Read("C:\\App\\unins000.exe"), "old uninstaller");
}

TEST_F(UninstallFiles, MessagesGoAfterTheProgramOrIntoTheMsgFile) {
  Load();
  Write("C:\\App\\unins000.exe", "PROGRAM");
  run_.UninstallExeFilename = "C:\\App\\unins000.exe";
  run_.UninstallMsgFilename = "C:\\App\\unins000.msg";
  WriteUninstallerMessages(run_);
  EXPECT_EQ(Read("C:\\App\\unins000.exe"), "PROGRAM");  // no uninstaller installed by this run

  // With a nonzero state the same call now appends to the program.
  run_.UninstallExeState = 1;
  WriteUninstallerMessages(run_);
  const std::string exe = Read("C:\\App\\unins000.exe");
  const auto raw = SetupMessagesRawData();
  const std::string messages(reinterpret_cast<const char*>(raw.data()), raw.size());
  // The 7 bytes of PROGRAM, the messages, a 44-byte tail and an 8-byte end mark.
  ASSERT_EQ(exe.size(), 7 + messages.size() + 44 + 8);
  EXPECT_EQ(exe.substr(7, messages.size()), messages);
  const std::string tail = exe.substr(7 + messages.size(), 44);
  EXPECT_EQ(tail.substr(0, 8), "!ulo!000");
  // The text is stored behind a length byte: 0x0D is 13, the length of "MS Sans Serif".
  EXPECT_EQ(tail.substr(8, 14), std::string("\x0D") + "MS Sans Serif");
  // The length 4 is given because a string built from a plain literal would stop at the first zero
  // byte.
  EXPECT_EQ(tail.substr(40), std::string("\x08\0\0\0", 4));
  // The end mark closes with a little-endian 7, the offset at which the messages begin. They can
  // thus be found from the end of the file, whatever the size of the program before them.
  EXPECT_EQ(exe.substr(exe.size() - 8), std::string("KMsg\x07\0\0\0", 8));

  // Detached: a .msg that was there is kept for rollback.
  InitDetachedMsg = true;
  Write("C:\\App\\unins000.msg", "older messages");
  WriteUninstallerMessages(run_);
  EXPECT_FALSE(run_.UninstallMsgCreated);
  // A separate file holds the same messages and tail but no end mark, since the messages start at
  // its first byte.
  EXPECT_EQ(Read("C:\\App\\unins000.msg"), messages + tail);
  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Read("C:\\App\\unins000.msg"), "older messages");
}

// Keys named with this app's base, "_ks" and digits only are replaced, under both roots: _ks1,
// _ks12 and the user's _ks3 go. _ks1x has a letter after the digits and Other_ks1 another base, so
// both must stay. Rollback has to bring back the removed keys with their subkeys and values.
TEST_F(UninstallFiles, TheKeyIsRebuiltAndRollbackPutsThePreviousOneBack) {
  // Longer than the display name may be: 63 of the 70 letters are kept.
  project_.Header.AppVerName = std::string(70, 'V');
  project_.Header.AppPublisher = "Kovo";
  Load();
  const std::string base = UninstallRegKeyBaseName;
  const std::string hklm = std::string("HKEY_LOCAL_MACHINE\\") + kUninstall;
  SetString(platform::HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + base + "_ks1",
            "DisplayName", "previous");
  SetString(platform::HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + base + "_ks1\\Sub", "x",
            "y");
  SetString(platform::HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + base + "_ks12", "a",
            "b");
  SetString(platform::HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + base + "_ks1x", "a",
            "other");
  SetString(platform::HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\Other_ks1", "a", "other");
  SetString(platform::HKEY_CURRENT_USER, std::string(kUninstall) + "\\" + base + "_ks3", "a", "b");
  // Taken after all keys are planted and before the step runs; the rollback is measured against
  // these.
  const std::string before_hklm = Export(hklm);
  const std::string before_hkcu = Export("HKEY_CURRENT_USER");
  run_.UninstallExeFilename = "C:\\Program Files\\App\\unins000.exe";

  WriteUninstallRegKey(run_);
  const std::string after = Export(hklm);
  EXPECT_EQ(after.find(base + "_ks12"), std::string::npos);
  EXPECT_NE(after.find(base + "_ks1x"), std::string::npos);
  EXPECT_NE(after.find("Other_ks1"), std::string::npos);
  EXPECT_EQ(after.find("previous"), std::string::npos);
  EXPECT_NE(after.find("\"DisplayName\"=\"" + std::string(63, 'V') + "\"\r\n"), std::string::npos);
  // The export escapes quotes and backslashes. The value itself is the path in plain quotes, which
  // it needs because of the space in Program Files.
  EXPECT_NE(
      after.find("\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\App\\\\unins000.exe\\\"\""),
      std::string::npos);
  EXPECT_NE(after.find("\"Publisher\"=\"Kovo\""), std::string::npos);
  EXPECT_EQ(after.find("URLInfoAbout"), std::string::npos);
  EXPECT_EQ(Export("HKEY_CURRENT_USER").find(base + "_ks3"), std::string::npos);
  ASSERT_FALSE(run_.UninstLog.Records.empty());
  EXPECT_EQ(run_.UninstLog.Records.back().Typ, utRegDeleteEntireKey);

  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Export(hklm), before_hklm);
  EXPECT_EQ(Export("HKEY_CURRENT_USER"), before_hkcu);
}

TEST_F(UninstallFiles, AKeyWrittenForAUserMakesItsParentsAndRollbackRemovesThem) {
  Load();
  // Without administrator rights the key goes under HKEY_CURRENT_USER.
  IsAdmin = false;
  const std::string before = Export("HKEY_CURRENT_USER");
  // The parent must be missing at the start, or the test would not show that rollback also removes
  // the parents the step created.
  ASSERT_EQ(before.find("CurrentVersion\\Uninstall"), std::string::npos);
  platform::CurrentMachine().SetSetting("Faults", "regwrite", "6:5");
  platform::ResetFaultCounters();
  EXPECT_THROW(WriteUninstallRegKey(run_), Exception);  // fails half-way through the values
  platform::CurrentMachine().SetSetting("Faults", "regwrite", "");
  run_.UninstLog.PerformUninstall(false, {});
  EXPECT_EQ(Export("HKEY_CURRENT_USER"), before);
}

// Each kind of entry is recorded in reverse: the entry added first comes out last of its kind. The
// delete records stand before the run records only because their step is called first. Constants
// like {app} are already expanded in the records.
TEST_F(UninstallFiles, DeleteAndRunEntriesAreRecordedLastToFirst) {
  auto& files = Add<TDeleteEntryRec>(seUninstallDelete);
  files.Name = "{app}\\*.log";
  files.DeleteType = dtFiles;
  auto& tree = Add<TDeleteEntryRec>(seUninstallDelete);
  tree.Name = "{app}\\cache";
  tree.DeleteType = dtFilesAndOrDirs;
  auto& dir = Add<TDeleteEntryRec>(seUninstallDelete);
  dir.Name = "{app}\\empty";
  dir.DeleteType = dtDirIfEmpty;
  auto& plain = Add<TRunEntryRec>(seUninstallRun);
  plain.Filename = "{app}\\clean.exe";
  plain.Parameters = "/all";
  plain.RunOnceId = "clean";
  plain.ShowCmd = 7;
  auto& shell = Add<TRunEntryRec>(seUninstallRun);
  shell.Filename = "{app}\\readme.txt";
  shell.Wait = rwNoWait;
  shell.ShowCmd = 3;
  shell.Options.Include(roShellExec);
  Load();
  RecordUninstallDeleteEntries(run_);
  RecordUninstallRunEntries(run_);
  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const TUninstallRec& r : run_.UninstLog.Records)
    got.emplace_back(DecodeUninstallStrings(r.Data)[0], r.ExtraData);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int32_t>>{{"C:\\App\\empty", 3},
                                                                    {"C:\\App\\cache", 0x0D},
                                                                    {"C:\\App\\*.log", 5},
                                                                    {"C:\\App\\readme.txt", 0x15},
                                                                    {"C:\\App\\clean.exe", 0x08}}));
  // The strings have fixed places, so the unset third one is stored as an empty string and the
  // run-once id stays fourth.
  EXPECT_EQ(DecodeUninstallStrings(run_.UninstLog.Records.back().Data),
            (std::vector<std::string>{"C:\\App\\clean.exe", "/all", "", "clean"}));
}

// The names cover a system folder, one with a trailing backslash, a drive root, a wildcard inside
// a system folder and an empty name. The wildcard case shows that the folder part is judged, not
// just the whole name.
TEST_F(UninstallFiles, AnUninstallDeleteOfASystemFolderIsRefused) {
  for (const char* name : {"{win}", "{sys}\\", "C:\\", "{win}\\*.*", ""}) {
    auto& e = Add<TDeleteEntryRec>(seUninstallDelete);
    e.Name = name;
    e.DeleteType = dtFilesAndOrDirs;
    Load();
    TInstallRun run;
    EXPECT_THROW(RecordUninstallDeleteEntries(run), EUnsafeDeleteTarget) << name;
    FreeEntryLists();
    // The entry must leave the project too. Otherwise the next round would load it again and could
    // be refused for this name instead of its own.
    project_.Entries[seUninstallDelete].clear();
  }
}

}  // namespace
}  // namespace setup::test
