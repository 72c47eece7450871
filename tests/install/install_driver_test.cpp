// The whole run on a temporary machine: its order, the records it saves, the
// gauge, and the failure path leaving the machine exactly as it was.
#include <gtest/gtest.h>

#include "install/install_steps.h"
#include "install/uninstall_log.h"
#include "install_fixture.h"
#include "platform/faults.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "startup/ini_functions.h"
#include "startup/reg_functions.h"

namespace setup::test {
namespace {

// The tests add entries to project_, call WriteAndLoad to turn them into the loaded lists, then
// run PerformInstall on those globals. An entry added after WriteAndLoad does not reach the run
// until the setup is written and loaded again.
class InstallDriver : public InstallFixture {
 protected:
  explicit InstallDriver(const platform::MachineOptions& options = {}) : InstallFixture(options) {}
  // A setup with a bit of everything, none of it failing.
  void AddTypicalEntries() {
    auto& del = Add<TDeleteEntryRec>(seInstallDelete);
    del.Name = "{win}\\kovo-old.tmp";
    del.DeleteType = dtFiles;
    Add<TDirEntryRec>(seDir).DirName = "{app}\\data";
    AddFile("{app}\\a.txt", "first file");
    auto& same = Add<TFileEntryRec>(seFile);  // same data, copied from a.txt
    same.DestName = "{app}\\data\\a-copy.txt";
    // An index into project_.Files: AddFile has just stored a.txt as payload 0, which holds while
    // a.txt is the first file added. Call AddTypicalEntries before other AddFile calls.
    same.LocationEntry = 0;
    auto& ini = Add<TIniEntryRec>(seIni);
    ini.Filename = "{app}\\app.ini";
    ini.Section = "Settings";
    ini.Entry = "Path";
    ini.Value = "{app}";
    ini.Options.Include(ieHasValue);
    ini.Options.Include(ieUninsDeleteEntry);
    auto& reg = Add<TRegistryEntryRec>(seRegistry);
    reg.RootKey = platform::HKEY_CURRENT_USER;
    reg.Subkey = "Software\\Kovo Test\\App";
    reg.ValueName = "Dir";
    reg.ValueData = "{app}";
    reg.Typ = rtString;
    reg.Options.Include(rgUninsDeleteEntireKey);
  }

  TRecordingProgress progress_;
};

std::vector<std::uint16_t> Types(const TUninstallLog& log) {
  std::vector<std::uint16_t> t;
  for (const auto& r : log.Records) t.push_back(r.Typ);
  return t;
}

TEST_F(InstallDriver, RunsItsStepsInOrderAndSavesTheirRecords) {
  project_.Header.Options.Exclude(shCreateUninstallRegKey);
  AddTypicalEntries();
  WriteAndLoad();
  Write("C:\\WINNT\\kovo-old.tmp", "to be deleted");
  const platform::Snapshot before = platform::TakeSnapshot();

  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::Installed);
  EXPECT_TRUE(boxes_.empty());

  EXPECT_EQ(
      progress_.statuses,
      (std::vector<std::string>{
          SetupMessages[msgStatusCreateDirs], SetupMessages[msgStatusExtractFiles],
          SetupMessages[msgStatusCreateIniEntries], SetupMessages[msgStatusCreateRegistryEntries],
          SetupMessages[msgStatusSavingUninstall]}));
  EXPECT_EQ(progress_.filenames.back(), "");
  // Both files count their compressed size; INI and registry 1000 each.
  EXPECT_EQ(progress_.max, 2 * EntryAt<TFileLocationRec>(seFileLocation, 0).CompressedSize + 2000);
  // The position must end exactly at the maximum: the steps have to add up to what was computed
  // beforehand, with the shared payload counted once for a.txt and once for a-copy.txt.
  EXPECT_EQ(progress_.position, progress_.max);

  EXPECT_EQ(Read("C:\\App\\data\\a-copy.txt"), "first file");
  EXPECT_EQ(GetIniString("Settings", "Path", "", "C:\\App\\app.ini"), "C:\\App");
  const std::vector<std::string> changes = Changes(before);
  const std::vector<std::string> expected_files = {
      "added directory C:\\App",
      "added file C:\\App\\a.txt",
      "added file C:\\App\\app.ini",
      "added directory C:\\App\\data",
      "added file C:\\App\\data\\a-copy.txt",
      "added file C:\\App\\unins000.dat",
      "removed file C:\\WINNT\\kovo-old.tmp",
  };
  // Guards the begin() + 7 below, which would run past the end of a shorter list. Differences
  // after the seventh line are not compared.
  ASSERT_GE(changes.size(), expected_files.size());
  EXPECT_EQ(std::vector<std::string>(changes.begin(), changes.begin() + 7), expected_files);

  TUninstallLog saved;
  LoadUninstallLog("C:\\App\\unins000.dat", saved);
  EXPECT_EQ(saved.AppId, "TestApp");
  // Between the start and end records come C:\App and its data folder, the two files, the INI
  // entry and the registry key. The saved log serves an uninstall, so no rollback type is among
  // them.
  EXPECT_EQ(Types(saved), (std::vector<std::uint16_t>{
                              utStartInstall, utDeleteDirOrFiles, utDeleteDirOrFiles, utDeleteFile,
                              utDeleteFile, utIniDeleteEntry, utRegDeleteEntireKey, utEndInstall}));
  auto it = saved.Records.begin();
  EXPECT_EQ(DecodeUninstallStrings(it->Data)[2], "C:\\App");
  ++it;
  EXPECT_EQ(DecodeUninstallStrings(it->Data)[0], "C:\\App");
  EXPECT_EQ(it->ExtraData, utDeleteDirOrFiles_IsDir);
  // From record 1, the directory C:\App, five steps on is record 6, utRegDeleteEntireKey.
  std::advance(it, 5);
  EXPECT_EQ(DecodeUninstallStrings(it->Data)[0], "Software\\Kovo Test\\App");
  EXPECT_EQ(static_cast<std::uint32_t>(it->ExtraData), platform::HKEY_CURRENT_USER);
}

TEST_F(InstallDriver, AnEmptySetupMakesOnlyTheApplicationDirectory) {
  project_.Header.Options.Exclude(shUninstallable);
  auto& task = Add<TTaskEntryRec>(seTask);
  task.Name = "reboot";
  task.Options.Include(taRestart);
  WriteAndLoad();
  // The task is declared as reboot and chosen as Reboot, so the restart expected below depends on
  // a match that ignores case.
  ChosenTasks = {"Reboot"};
  const platform::Snapshot before = platform::TakeSnapshot();
  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::Installed);
  EXPECT_EQ(Changes(before), std::vector<std::string>{"added directory C:\\App"});
  EXPECT_TRUE(NeedsRestart);
  // The recorder starts with max at -1, so 0 shows that a maximum was computed and set even with
  // nothing to copy.
  EXPECT_EQ(progress_.max, 0);
}

// A machine with the application already there: files (one read-only), a
// folder tree the setup deletes, a registry value and an INI value the setup
// overwrites. The run fails at its last step.
class InstallDriverRollback : public InstallDriver {
 protected:
  explicit InstallDriverRollback(const platform::MachineOptions& options = {})
      : InstallDriver(options) {}
  void SetUpMachine() {
    Write("C:\\App\\a.txt", "old a");
    platform::SetFileAttributesA(
        "C:\\App\\a.txt", platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN);
    Write("C:\\App\\cache\\x\\y.bin", "cached");
    Write("C:\\App\\app.ini", "; mine\r\n[Settings]\r\nPath = \"C:\\Old\"\r\nOther=1\r\n");
    // An empty folder that is already there: the setup lists it with doUninsAlwaysUninstall, yet a
    // rollback must leave it, as the run did not create it.
    fs::create_directories(Host("C:\\App\\keep"));
    platform::ImportRegEdit4(
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kovo "
        "Test\\App]\r\n\"Dir\"=\"C:\\\\Old\"\r\n"
        "[HKEY_CURRENT_USER\\Software\\Kovo "
        "Test\\App\\Sub]\r\n\"n\"=dword:00000007\r\n");
  }
  void AddEntries() {
    AddTypicalEntries();
    // Slot 0 is a.txt, the first file AddTypicalEntries adds; static_cast checks nothing, so the
    // index and the type must stay right.
    static_cast<TFileEntryRec&>(*project_.Entries[seFile][0]).Options.Include(foOverwriteReadOnly);
    // 3 << 20 is 3145728 bytes, enough for messages to be pumped while the file is being copied,
    // which the cancel test relies on.
    AddFile("{app}\\big.bin", Pattern(3 << 20, 7));
    auto& cache = Add<TDeleteEntryRec>(seInstallDelete);
    cache.Name = "{app}\\cache";
    cache.DeleteType = dtFilesAndOrDirs;
    auto& keep = Add<TDirEntryRec>(seDir);
    keep.DirName = "{app}\\keep";
    keep.Options.Include(doUninsAlwaysUninstall);
    // Two new levels, never and deeper. The option keeps them at an uninstall, but a rollback
    // still has to take them away.
    auto& never = Add<TDirEntryRec>(seDir);
    never.DirName = "{app}\\never\\deeper";
    never.Options.Include(doUninsNeverUninstall);
    auto& wipe = Add<TRegistryEntryRec>(seRegistry);
    wipe.RootKey = platform::HKEY_CURRENT_USER;
    wipe.Subkey = "Software\\Kovo Test\\App\\Sub";
    wipe.Options.Include(rgDeleteKey);
    auto& deep = Add<TRegistryEntryRec>(seRegistry);
    deep.RootKey = platform::HKEY_CURRENT_USER;
    deep.Subkey = "Software\\Kovo New\\A\\B";
    deep.ValueName = "v";
    // The length 4 is needed because the text holds zero bytes and would otherwise end early. Read
    // lowest byte first, it is 5.
    deep.ValueData = std::string("\x05\x00\x00\x00", 4);
    deep.Typ = rtDWord;
  }
  // Call it after AddEntries: the registry step follows directories, files and INI entries, and
  // this entry then comes last in it, so the failure strikes when the other changes are already
  // made.
  void AddFailingEntry() {
    auto& bad = Add<TRegistryEntryRec>(seRegistry);
    bad.RootKey = platform::HKEY_PERFORMANCE_DATA;  // not simulated: every open fails
    bad.Subkey = "Anything";
    bad.ValueName = "v";
    bad.ValueData = "x";
    bad.Typ = rtString;
  }
};

TEST_F(InstallDriverRollback, AFailureShowsItsErrorThenRollsBackToExactlyBefore) {
  SetUpMachine();
  AddEntries();
  AddFailingEntry();
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();

  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);

  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[0].text.find("HKEY_PERFORMANCE_DATA\\Anything"), std::string::npos);
  // The low four bits hold the button set; icon and default-button flags lie above them.
  EXPECT_EQ(boxes_[0].type & 0xF,
            platform::MB_ABORTRETRYIGNORE);  // answered Abort by default
  EXPECT_EQ(boxes_[1].text,
            SetupMessages[msgSetupAborted]);  // Abort shows no error box
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

// The same on every family of Windows (the registry and INI files differ).
class RollbackOnEveryWindows : public InstallDriverRollback,
                               public ::testing::WithParamInterface<const char*> {
 protected:
  // Options and GetParam are static, so both may be called here, before the InstallDriverRollback
  // base and the machine it holds are built.
  RollbackOnEveryWindows() : InstallDriverRollback(Options(GetParam())) {}
  static platform::MachineOptions Options(const char* windows) {
    platform::MachineOptions o;
    o.windows = windows;
    return o;
  }
};

TEST_P(RollbackOnEveryWindows, AFailureAtTheEndLeavesTheMachineAsItWas) {
  SetUpMachine();
  AddEntries();
  AddFailingEntry();
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Windows, RollbackOnEveryWindows,
                         ::testing::Values("win95", "win98", "win2000"));

// A failed second installation of the same application gives back the first
// one whole: its files, its uninstaller, its log and its uninstall key.
TEST_F(InstallDriverRollback, AFailedReinstallGivesBackThePreviousInstallation) {
  SetUpMachine();
  AddEntries();
  AddFile("{app}\\ignored.exe", "uninstaller program").FileType = ftUninstExe;
  WriteAndLoad();
  ASSERT_EQ(PerformInstall(progress_), TInstallOutcome::Installed);
  ASSERT_TRUE(Exists("C:\\App\\unins000.exe"));
  ASSERT_TRUE(Exists("C:\\App\\unins000.dat"));
  // The baseline is the finished first installation, so leftovers of the second run and losses
  // from the first both show as differences.
  const platform::Snapshot installed = platform::TakeSnapshot();

  // The first setup's lists and messages are still loaded, so they are freed before WriteAndLoad
  // loads the second, which has the same entries plus the failing one.
  FreeEntryLists();
  FreeSetupMessages();
  AddFailingEntry();
  WriteAndLoad();
  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);
  EXPECT_EQ(Changes(installed), std::vector<std::string>{});
}

TEST_F(InstallDriverRollback, AnErrorThatIsNotAnAbortIsShownBeforeSetupAborted) {
  SetUpMachine();
  AddEntries();
  WriteAndLoad();
  // The log cannot be saved: its folder is a file.
  project_.Header.UninstallFilesDir = "{app}\\a.txt";
  // The setup is already written and loaded, so project_ no longer affects the run; this copy of
  // the header does. The directory names the file a.txt, so a log cannot be created inside it.
  SetupHeader.UninstallFilesDir = "{app}\\a.txt";
  const platform::Snapshot before = platform::TakeSnapshot();

  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[0].text.find("C:\\App\\a.txt"), std::string::npos);
  EXPECT_EQ(boxes_[1].text, SetupMessages[msgSetupAborted]);
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(InstallDriverRollback, ACancelInTheMiddleOfALargeFileRollsBackWithoutAnErrorBox) {
  SetUpMachine();
  AddEntries();
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  // Asks for the cancel from inside a message pump once big.bin is the last file name shown and
  // the position has left 0. The empty() test comes first because back() on an empty vector is
  // undefined.
  progress_.on_pump = [this](int) {
    if (!progress_.filenames.empty() && progress_.filenames.back() == "C:\\App\\big.bin" &&
        progress_.position > 0)
      NeedToAbortInstall = true;
  };

  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);
  // One box, not two: a cancel is no error, so the aborted message appears alone.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, SetupMessages[msgSetupAborted]);
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(InstallDriverRollback, AFaultFromSomeCallOnStillRollsBackEverything) {
  SetUpMachine();
  AddEntries();
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  // Renames from the fourth on fail: the run's own retries cannot get past it.
  platform::ResetFaultCounters();
  // Set after the snapshot and the counter reset, so the count of renames starts with
  // PerformInstall and not with the preparation.
  setenv("KOVO_FAULTS", "rename=4+:5", 1);
  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);
  unsetenv("KOVO_FAULTS");
  ASSERT_GE(boxes_.size(), 2u);
  EXPECT_EQ(boxes_.back().text, SetupMessages[msgSetupAborted]);
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

// The entry says {win} and the box must name C:\WINNT, so the refusal concerns the expanded path.
// It fails the whole run instead of skipping the entry.
TEST_F(InstallDriver, AnInstallDeleteOfTheWindowsDirectoryIsRefused) {
  auto& del = Add<TDeleteEntryRec>(seInstallDelete);
  del.Name = "{win}";
  del.DeleteType = dtFilesAndOrDirs;
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  EXPECT_EQ(PerformInstall(progress_), TInstallOutcome::RolledBack);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[0].text.find("C:\\WINNT"), std::string::npos);
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

// The gauge sums in 64 bits: three files of almost 2 GiB each, an external
// file, two icons, the INI and the registry step.
TEST(InstallGauge, SumsPastTwoGigabytes) {
  // A plain TEST without the fixture: the lists are process-wide, so it empties them before it
  // starts and again at the end.
  FreeEntryLists();
  for (int i = 0; i < 3; ++i) {
    auto loc = std::make_unique<TFileLocationRec>();
    loc->CompressedSize = 0x7FFFFFF0;
    EntryLists[seFileLocation].push_back(std::move(loc));
    auto file = std::make_unique<TFileEntryRec>();
    file->LocationEntry = i;
    EntryLists[seFile].push_back(std::move(file));
  }
  auto external = std::make_unique<TFileEntryRec>();
  external->ExternalSize = 0x7FFFFFFF;
  EntryLists[seFile].push_back(std::move(external));
  auto unselected = std::make_unique<TFileEntryRec>();
  unselected->LocationEntry = 0;
  unselected->Components = "nothere";
  EntryLists[seFile].push_back(std::move(unselected));
  ChosenComponents = {"other"};
  EntryLists[seIcon].push_back(std::make_unique<TIconEntryRec>());
  EntryLists[seIcon].push_back(std::make_unique<TIconEntryRec>());
  EntryLists[seIni].push_back(std::make_unique<TIniEntryRec>());
  EntryLists[seRegistry].push_back(std::make_unique<TRegistryEntryRec>());
  // 6442450896 for the three packed files, 2147483647 for the external one, 2000 for the icons and
  // 2000 for INI and registry: 8589938543 together.
  EXPECT_EQ(ComputeProgressMax(), 3 * std::int64_t{0x7FFFFFF0} + 0x7FFFFFFF + 2000 + 2000);

  TInstallRun run;
  TRecordingProgress progress;
  run.Progress = &progress;
  // Amounts are added up: 6442450944 and then 2147483647 give 8589934591, more than 32 bits can
  // hold. The flag differs between the two calls, and both move the position.
  UpdateProgress(run, true, std::int64_t{3} << 31);
  UpdateProgress(run, false, 0x7FFFFFFF);
  EXPECT_EQ(progress.position, (std::int64_t{3} << 31) + 0x7FFFFFFF);
  FreeEntryLists();
  ChosenComponents.clear();
}

}  // namespace
}  // namespace setup::test
