/*
 * Runs Setup from program entry to exit code: RunSetup opens COM, builds the command line, calls
 * InitializeSetupMain, hands control to the window system's Run and ends with DeinitSetup. A
 * refusal shows its own box and then throws EAbort, so RunSetup catches EAbort silently and shows
 * the text of other exceptions itself. The steps share global state, which fixes their order:
 * messages load before the checks that quote them, and the header loads before the steps that read
 * or change its options.
 */
#include "startup/setup_main.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/com.h"
#include "platform/files.h"
#include "platform/host_process.h"
#include "platform/last_error.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/install_support.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/setup_data.h"
#include "startup/source_stream_file.h"
#include "startup/version_checks.h"

namespace setup {

namespace {

constexpr std::uint32_t kLoaderRestartMessage = 0x496;
constexpr std::uint32_t kLoaderRestartWParam = 10000;

// A refusal whose text is already formatted: critical-error box, then EAbort.
[[noreturn]] void AbortInitText(const std::string& text) {
  MsgBox(text, "", mbCriticalError, platform::MB_OK);
  throw EAbort();
}

[[noreturn]] void AbortVersion(TSetupMessageID id, const TSetupVersionData& version) {
  if (IsNT)
    AbortInitText(FmtSetupMessage(
        id, {"Windows NT", VersionToStr(version.NTVersion, version.NTServicePack)}));
  // The service pack is passed as 0 because only the NT half of the version data carries one.
  AbortInitText(FmtSetupMessage(id, {"Windows", VersionToStr(version.WinVersion, 0)}));
}

// Steps 9 to 12: the header's versions and privileges.
void CheckSetupHeader() {
  // Runs as the callback of LoadSetupData, once the header and fonts are read but before the
  // pictures and entries, so a refusal here leaves the rest unread.
  switch (InstallOnThisVersion(SetupHeader.MinVersion, SetupHeader.OnlyBelowVersion)) {
    case irInstall:
      break;
    case irNotOnThisPlatform:
      // No break is needed in this case or the next two, because the abort helpers never return.
      AbortInitMsg1(IsNT ? msgNotOnThisPlatform : msgOnlyOnThisPlatform, "Windows NT");
    case irVerTooLow:
      AbortVersion(msgWinVersionTooLowError, SetupHeader.MinVersion);
    case irVerTooHigh:
      AbortVersion(msgWinVersionTooHighError, SetupHeader.OnlyBelowVersion);
  }
  NeedPassword = SetupHeader.Options.Has(shPassword);
  if (SetupHeader.Options.Has(shAdminPrivilegesRequired) && !IsAdmin)
    AbortInitMsg(msgAdminPrivilegesRequired);
  NeedsRestart = SetupHeader.Options.Has(shAlwaysRestart);
}

// Only ESetupDataRefusal becomes a box here. The EAbort of CheckSetupHeader has already shown its
// message and passes through, as do other exceptions, whose text RunSetup shows.
void LoadSetupDataOrRefuse() {
  try {
    if (SetupLdrMode)
      LoadSetupData(SetupLdrOriginalFilename, static_cast<std::uint32_t>(SetupLdrSetupDataOffset),
                    true, CheckSetupHeader);
    else
      LoadSetupData(AddBackslash(SourceDir) + "SETUP.0", 0, false, CheckSetupHeader);
  } catch (const ESetupDataRefusal& e) {
    AbortInitText(e.what());
  }
}

// The command line overrides the header's mode; with neither flag set, the mode stored in the
// setup data stands. InitSilent is tested first, so it wins if both are set.
void ApplyInstallMode() {
  if (InitSilent)
    SetupHeader.InstallMode = imSilent;
  else if (InitVerySilent)
    SetupHeader.InstallMode = imVerySilent;
  if (SetupHeader.InstallMode != imNormal) {
    if (SetupHeader.InstallMode == imVerySilent) ApplicationShowMainForm = false;
    // Both silent modes lose the background window option, but only imVerySilent also hides the
    // main form.
    SetupHeader.Options.Exclude(shWindowVisible);
  }
}

// A normal-mode run asks its questions in the wizard; nobody could answer
// them without a display, so the run stops before anything is made.
void RefuseUnseenWizard() {
  if (SetupHeader.InstallMode != imNormal || Services().Windows.CanAskTheUser()) return;
  std::fputs(
      "Setup: there is no display to show the wizard on; use /SILENT or /VERYSILENT, or give "
      "the wizard's answers in KOVO_WIZARD.\n",
      stderr);
  throw EAbort();
}

// Returns only when CheckForMutexes finds none of the AppMutex names; the other ways out throw
// EAbort. Cancel in the box ends as ecRefused, while a pending termination request lets RunSetup
// report ecCancelled.
void WaitForAppMutexes() {
  while (CheckForMutexes(SetupHeader.AppMutex)) {
    if (platform::TerminationRequested()) throw EAbort();
    // OK tests again, which helps only when someone closed the program in
    // between. Unattended (a silent mode, or a box nobody answers) Cancel is
    // the box's default, so an answer nobody chose ends start-up instead of
    // testing for ever; a person or a listed answer can still choose OK.
    const bool unattended =
        SetupHeader.InstallMode != imNormal || platform::MessageBoxAnsweredByDefault();
    if (MsgBox(FmtSetupMessage1(msgSetupAppRunningError, SetupHeader.AppName),
               SetupMessages[msgSetupAppTitle], mbError,
               platform::MB_OKCANCEL | (unattended ? platform::MB_DEFBUTTON2 : 0)) ==
        platform::IDCANCEL)
      throw EAbort();
  }
}

void CreateTempInstallDir() {
  const std::string dir = GenerateUniqueName(GetTempDir(), ".tmp");
  if (!platform::CreateDirectoryA(dir.c_str(), nullptr))
    throw Exception(FmtSetupMessage1(msgErrorCreatingDir, dir));
  // Set only after the directory exists, since DeinitSetup deletes the whole tree under any name
  // found here.
  TempInstallDir = dir;
}

void RunScriptStart() {
  if (!HasCode) return;
  TScriptGlue& script = Services().Script;
  // A true result from Load can only switch the password on; false leaves the header's shPassword
  // choice alone.
  if (script.Load(SetupHeader.CompiledCode) && !NeedPassword) NeedPassword = true;
  if (!script.InitializeSetup()) throw EAbort();
}

// This program's own file as a Windows path: its host folder is mapped into
// the machine when it lies outside every drive.
std::string OwnWindowsFilename(const char* argv0) {
  namespace fs = std::filesystem;
  fs::path host = platform::OwnExecutablePath();
  std::error_code ec;
  // The error_code overload reports a failure through ec, where the plain one would throw a
  // filesystem error.
  if (host.empty()) host = fs::absolute(argv0 ? argv0 : "Setup", ec);
  std::string dir = platform::MapSourceFolder(host.parent_path());
  if (dir.empty()) throw Exception(SystemErrorText(platform::GetLastError()));
  return AddBackslash(dir) + host.filename().string();
}

}  // namespace

void AbortInitMsg(TSetupMessageID id) { AbortInitText(SetupMessages[id]); }

void AbortInitMsg1(TSetupMessageID id, const std::string& arg) {
  AbortInitText(FmtSetupMessage1(id, arg));
}

void InternalError(const std::string& code) {
  throw Exception(FmtSetupMessage1(msgErrorInternal, code));
}

void ShowExceptionMsg(const std::string& text) {
  MsgBox(AddPeriod(text), SetupMessages[msgErrorTitle], mbCriticalError, platform::MB_OK);
}

void InitializeSetupMain() {
  GetWindowsVersion();
  // The pointer stays good across loading: LoadSetupDataFrom resets and fills the same global
  // object, so the table is empty until then and current afterwards.
  ConstLeadBytes = &SetupHeader.LeadBytes;

  const TMessagesSource messages = ParseLoaderParams();
  LoadSetupMessages(messages.filename, static_cast<std::uint32_t>(messages.offset),
                    platform::FILE_SHARE_READ);
  SetMsgBoxCaption(mbInformation, SetupMessages[msgInformationTitle].c_str());
  SetMsgBoxCaption(mbConfirmation, SetupMessages[msgConfirmTitle].c_str());
  SetMsgBoxCaption(mbError, SetupMessages[msgErrorTitle].c_str());
  SetMsgBoxCaption(mbCriticalError, SetupMessages[msgErrorTitle].c_str());
  // Windows would not start with a damaged registry; the machine's is
  // checked before anything reads it and takes a failed read for a missing key.
  if (platform::LONG rc = platform::CheckRegistry(); rc != platform::ERROR_SUCCESS)
    AbortInitText(SystemErrorText(static_cast<platform::DWORD>(rc)) + ".\r\n\r\n" +
                  platform::RegistryFileName());

  platform::OSVERSIONINFOA info;
  if (platform::GetVersionExA(&info) && info.dwPlatformId == platform::VER_PLATFORM_WIN32s)
    AbortInitMsg1(msgNotOnThisPlatform, "Win32s");
  ApplicationTitle = SetupMessages[msgSetupAppTitle];
  // Must precede LoadSetupDataOrRefuse, because CheckSetupHeader tests IsAdmin.
  IsAdmin = IsAdminLoggedOn();
  SeedUniqueNames(
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                 std::chrono::system_clock::now().time_since_epoch().count()));

  ParseCommandLine();
  LoadSetupDataOrRefuse();
  // Must follow the load, which resets SetupHeader and would wipe the mode; the next two steps
  // read the result.
  ApplyInstallMode();
  RefuseUnseenWizard();
  WaitForAppMutexes();

  InitWinAndSystemDirs();
  InitSystemDrive();
  CreateTempInstallDir();
  if (IsWin4OrLater) InitShFolder();
  InitProgramDirs();

  HasCode = !SetupHeader.CompiledCode.empty();
  RunScriptStart();
  RunCheckPass();
  ComputeDerivedValues();
}

void DeinitSetup() {
  if (HasCode) Services().Script.DeInitializeSetup();
  // Files go before directories because RemoveDirectoryA removes only empty ones. Failed deletions
  // are ignored.
  for (const std::string& f : DeleteFilesAfterInstallList) platform::DeleteFileA(f.c_str());
  DeleteFilesAfterInstallList.clear();
  for (const std::string& d : DeleteDirsAfterInstallList) platform::RemoveDirectoryA(d.c_str());
  DeleteDirsAfterInstallList.clear();
  DeinitShFolder();
  if (!TempInstallDir.empty()) {
    DelTree(TempInstallDir, true, true, true);
    TempInstallDir.clear();
  }
  if (RestartSystem) {
    // Cleared before acting, so a second call does not ask for another restart.
    RestartSystem = false;
    if (SetupLdrMode)
      Services().Windows.PostLoaderMessage(SetupLdrWnd, kLoaderRestartMessage, kLoaderRestartWParam,
                                           0);
    else
      RestartComputer();
  }
}

namespace {

// NeedsRestart is read after the run, so it decides between 4 and 0 with the value it has by then.
int ExitCodeOf(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::Installed:
      return NeedsRestart ? ecRestartNeeded : ecInstalled;
    case TRunOutcome::CancelledBeforeInstall:
      return ecCancelled;
    case TRunOutcome::RolledBack:
      return ecRolledBack;
    case TRunOutcome::Refused:
      return ecRefused;
    case TRunOutcome::InternalError:
      break;
  }
  return ecInternalError;
}

}  // namespace

int RunSetup(int argc, const char* const* argv, const TSetupServices& services) {
  // Declared first and so destroyed last: the services remain installed through DeinitSetup and
  // CoUninitialize.
  TServicesScope scope(services);
  // The shell's link object needs COM on this thread for the whole run.
  const platform::HRESULT com = platform::CoInitialize(nullptr);
  if (platform::FAILED(com)) {
    char text[64];
    std::snprintf(text, sizeof text, "CoInitialize failed (0x%.8X)", static_cast<unsigned>(com));
    ShowExceptionMsg(text);
    return ecRefused;
  }
  // Declared after the failure return, so CoUninitialize runs only to balance a successful
  // CoInitialize, S_FALSE included.
  struct ComScope {
    ~ComScope() { platform::CoUninitialize(); }
  } com_scope;
  // From here a SIGINT or SIGTERM is a request the step machine answers.
  platform::InstallTerminationSignals();
  ApplicationTitle = "Setup";
  bool started = false, cancelled = false;
  try {
    std::string own = OwnWindowsFilename(argc > 0 ? argv[0] : nullptr);
    std::vector<const char*> args(argv, argv + argc);
    // With argc 0 there would be no args[0] to replace below.
    if (args.empty()) args.push_back("Setup");
    args[0] = own.c_str();
    SetCommandLine(CommandLineFromArgs(static_cast<int>(args.size()), args.data()), own);
    InitializeSetupMain();
    started = true;
  } catch (const EAbort&) {
    if (platform::TakeTerminationRequest()) cancelled = true;
  } catch (const std::exception& e) {
    ShowExceptionMsg(e.what());
  }
  int exit_code = cancelled ? ecCancelled : ecRefused;
  if (started) {
    // Stays InternalError if Run throws an ordinary exception, giving exit code 5; EAbort gives 2
    // instead.
    TRunOutcome outcome = TRunOutcome::InternalError;
    try {
      outcome = services.Windows.Run();
    } catch (const EAbort&) {
      outcome = TRunOutcome::CancelledBeforeInstall;
    } catch (const std::exception& e) {
      ShowExceptionMsg(e.what());
    }
    exit_code = ExitCodeOf(outcome);
  }
  try {
    // Runs even when start-up failed, to remove whatever it had already made, such as the
    // temporary directory.
    DeinitSetup();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowExceptionMsg(e.what());
    // Only a success code is replaced: 0 or 4 becomes 5, while 3 stays 3 and keeps the earlier
    // cause.
    if (exit_code == ecInstalled || exit_code == ecRestartNeeded) exit_code = ecInternalError;
  }
  return exit_code;
}

}  // namespace setup
