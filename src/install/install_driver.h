// The installation run: deletes, directories, files, icons, INI and registry
// entries, registration, the uninstaller and its log, in a fixed order, with
// every change recorded in the uninstall log and rolled back when the run
// fails or is cancelled before the log is saved.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "install/install_progress.h"
#include "install/uninstall_log.h"
#include "startup/messages.h"
#include "startup/setup_records.h"

namespace setup {

// Set by the background window (close confirmed, SIGINT/SIGTERM) while the
// step is csCopy; the next ProcessEvents turns it into EAbort.
extern bool NeedToAbortInstall;

struct TRegisterFilesListRec {
  std::string Filename;
  bool TypeLib = false;
  bool NoErrorMessages = false;
};

// The state of one run, created by PerformInstall and passed to its steps.
struct TInstallRun {
  TSetupUninstallLog UninstLog;
  std::vector<TRegisterFilesListRec> RegisterFilesList;
  std::string UninstallExeFilename, UninstallDataFilename, UninstallMsgFilename;
  std::string UninstallTempExeFilename;
  std::string RegSvrExeFilename;
  int UninstallExeState = 0;  // 0 none, 1 created, 2 an existing one replaced
  bool UninstallDataCreated = false;
  bool UninstallMsgCreated = false;
  bool AppendToExistingLog = false;
  bool OldShell = true;
  bool Committed = false;

  TInstallProgress* Progress = nullptr;
  std::int64_t ProgressPosition = 0;
  std::int64_t ProgressMax = 0;
};

// How a run ended, for the step machine and the exit code.
enum class TInstallOutcome { Installed, RolledBack };

// The whole run. Never raises: a failure is shown (unless it was the
// silent abort), msgSetupAborted follows, and the run is rolled back.
TInstallOutcome PerformInstall(TInstallProgress& progress);

// Raises EAbort when a cancel is pending; pumps the window events between.
void ProcessEvents(TInstallRun& run);
// Absolute: the gauge := value; else the gauge += value.
void UpdateProgress(TInstallRun& run, bool absolute, std::int64_t value);
void SetStatus(TInstallRun& run, TSetupMessageID id);

// Text1 CR LF CR LF Text2 with Abort/Retry/Ignore. Retry -> false,
// Ignore -> true, Abort raises EAbort.
bool AbortRetryIgnore(const std::string& text1, const std::string& text2);

// Directory creation, the one place that creates and records directories.
enum TMakeDirFlag : std::uint8_t {
  mdNoUninstall = 1,
  mdAlwaysUninstall = 2,
  mdDeleteAfterInstall = 4,
  mdNotifyChange = 8
};
using TMakeDirFlags = std::uint8_t;
void CreateDirs(TInstallRun& run, const std::string& dir, TMakeDirFlags flags);

}  // namespace setup
