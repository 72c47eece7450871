/*
 * Drives one installation from start to finish and turns its end into an outcome. PerformInstall
 * builds the TInstallRun and hands it to RunSteps, which calls the steps in a fixed order; they
 * share the run's uninstall log, progress display and file names. Cancelling works by exception:
 * ProcessEvents between the steps throws EAbort, which leaves RunSteps like any other failure.
 * PerformInstall then shows the messages and, unless the run was already committed, calls
 * RollBack, which removes the uninstaller's files and undoes the logged changes.
 */
#include "install/install_driver.h"

#include <cstring>

#include "install/file_rules.h"
#include "install/icons.h"
#include "install/install_steps.h"
#include "install/register_files.h"
#include "install/registry_ini_entries.h"
#include "install/uninstall_files.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/shell_folders.h"
#include "platform/time.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/install_support.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/services.h"
#include "startup/setup_data.h"
#include "startup/setup_main.h"

namespace setup {

namespace {

// The 16 bytes of a SYSTEMTIME as the log stores them.
std::string LocalTimeBytes() {
  platform::SYSTEMTIME st;
  platform::GetLocalTime(&st);
  const std::uint16_t fields[8] = {st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                                   st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
  // Low byte first in each field: the year 2000, 0x07D0, becomes D0 07.
  std::string bytes;
  for (std::uint16_t f : fields) {
    bytes += static_cast<char>(f & 0xFF);
    bytes += static_cast<char>(f >> 8);
  }
  return bytes;
}

bool ComponentSelected(const std::string& name) {
  for (const std::string& c : ChosenComponents)
    if (SameTextAnsi(c, name)) return true;
  return false;
}

// NeedsRestart is only raised here, not cleared, so the three sources add up. The script is asked
// first, and only when nothing has demanded a restart already.
void ApplyRestartOptions(TInstallRun& run) {
  if (HasCode && !NeedsRestart) NeedsRestart = Services().Script.NeedRestart();
  ProcessEvents(run);
  for (const auto& e : EntryLists[seComponent]) {
    const auto& c = static_cast<const TComponentEntryRec&>(*e);
    if (c.Options.Has(coRestart) && ComponentSelected(c.Name)) NeedsRestart = true;
  }
  ProcessEvents(run);
  for (const auto& e : EntryLists[seTask]) {
    const auto& t = static_cast<const TTaskEntryRec&>(*e);
    if (t.Options.Has(taRestart) && ShouldProcessEntry("", t.Name, "")) NeedsRestart = true;
  }
  ProcessEvents(run);
}

// The order matters: utEndInstall is added after RecordUninstallRunEntries so that it closes the
// log, and Save comes last because a record added after it would not reach the data file.
void SaveUninstallData(TInstallRun& run) {
  SetStatus(run, msgStatusSavingUninstall);
  ReplaceUninstallerExe(run);
  WriteUninstallerMessages(run);
  if (SetupHeader.Options.Has(shCreateUninstallRegKey)) WriteUninstallRegKey(run);
  RecordUninstallRunEntries(run);
  run.UninstLog.Add(utEndInstall, {LocalTimeBytes()}, 0);
  run.UninstLog.Save(run.UninstallDataFilename, run.AppendToExistingLog,
                     SetupHeader.Options.Has(shUpdateUninstallLogAppName));
}

void RunSteps(TInstallRun& run) {
  // Added before any step can log a change, so it heads this run's records. The directory in it is
  // empty when the installation creates no application directory.
  run.UninstLog.Add(
      utStartInstall,
      {GetComputerNameString(), GetUserNameString(),
       SetupHeader.Options.Has(shCreateAppDir) ? ChosenDirValue : std::string(), LocalTimeBytes()},
      0);
  ApplyRestartOptions(run);

  ProcessInstallDeleteEntries(run);
  ProcessEvents(run);

  if (!SetupHeader.AppMutex.empty()) run.UninstLog.Add(utMutexCheck, {SetupHeader.AppMutex}, 0);
  if (SetupHeader.Options.Has(shChangesAssociations))
    run.UninstLog.Add(utRefreshFileAssoc, {""}, 0);
  RecordUninstallDeleteEntries(run);
  ProcessEvents(run);

  SetStatus(run, msgStatusCreateDirs);
  CreateDirectories(run);
  ProcessEvents(run);

  if (SetupHeader.Options.Has(shUninstallable)) {
    ChooseUninstallFiles(run);
    run.OldShell = !UsingWindows4();
  }

  SetStatus(run, msgStatusExtractFiles);
  CopyFiles(run);
  run.Progress->SetFileName("");
  ProcessEvents(run);

  if (HasIcons) {
    SetStatus(run, msgStatusCreateIcons);
    CreateIcons(run);
    ProcessEvents(run);
  }

  if (!EntryLists[seIni].empty()) {
    SetStatus(run, msgStatusCreateIniEntries);
    CreateIniEntries(run);
    ProcessEvents(run);
  }
  if (!EntryLists[seRegistry].empty()) {
    SetStatus(run, msgStatusCreateRegistryEntries);
    CreateRegistryEntries(run);
    ProcessEvents(run);
  }

  if (!run.RegisterFilesList.empty()) {
    SetStatus(run, msgStatusRegisterFiles);
    RegisterFiles(run);
    ProcessEvents(run);
  }

  if (SetupHeader.Options.Has(shUninstallable)) SaveUninstallData(run);

  // Set before Commit, which deletes the moved-aside backups: once some of them are gone a
  // rollback could not restore them, so a failure from here on must not lead to one.
  run.Committed = true;
  run.UninstLog.Commit();
  run.UninstLog.Clear();

  if (SetupHeader.Options.Has(shChangesAssociations))
    platform::SHChangeNotify(platform::SHCNE_ASSOCCHANGED, platform::SHCNF_IDLIST, nullptr,
                             nullptr);
}

// The uninstaller's files this run made; the log's own records do not cover
// them (they are chosen and written outside it).
void DeleteCreatedUninstallFiles(TInstallRun& run) {
  if (!run.UninstallTempExeFilename.empty())
    platform::DeleteFileA(run.UninstallTempExeFilename.c_str());
  // State 2 means an uninstaller that was there before the run has been replaced, so only state 1,
  // a file this run created, is deleted.
  if (run.UninstallExeState == 1) platform::DeleteFileA(run.UninstallExeFilename.c_str());
  if (run.UninstallDataCreated) platform::DeleteFileA(run.UninstallDataFilename.c_str());
  if (run.UninstallMsgCreated) platform::DeleteFileA(run.UninstallMsgFilename.c_str());
}

void RollBack(TInstallRun& run) {
  // A fault injected "from now on" must not also fail the undoing.
  platform::EndPersistentFaults();
  // Done before the log is undone, because a directory cannot be removed while it still holds
  // files.
  DeleteCreatedUninstallFiles(run);
  try {
    run.UninstLog.PerformUninstall(false, {});
  } catch (const std::exception& e) {
    // Each record reports its own failure; this is only what escaped them.
    ShowExceptionMsg(e.what());
  }
}

}  // namespace

TInstallOutcome PerformInstall(TInstallProgress& progress) {
  TInstallRun run;
  run.Progress = &progress;
  run.ProgressMax = ComputeProgressMax();
  progress.SetProgressMax(run.ProgressMax);
  progress.SetProgress(0);
  run.UninstLog.AppId = SetupHeader.AppId;
  run.UninstLog.AppName = SetupHeader.AppName;
  if (IsAdmin) run.UninstLog.Flags |= ufAdminInstalled;
  if (SetupHeader.UninstallFlagMode == 1) run.UninstLog.Flags |= ufUninstallFlagMode;

  try {
    RunSteps(run);
    return TInstallOutcome::Installed;
  } catch (const std::exception& e) {
    // A cancel arrives as EAbort and gets no error box of its own; msgSetupAborted below follows
    // in both cases.
    if (!dynamic_cast<const EAbort*>(&e)) ShowExceptionMsg(e.what());
  }
  MsgBox(SetupMessages[msgSetupAborted], "", mbCriticalError, platform::MB_OK);
  if (run.Committed) return TInstallOutcome::Installed;
  RollBack(run);
  return TInstallOutcome::RolledBack;
}

}  // namespace setup
