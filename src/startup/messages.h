// The messages: every text the user sees, by identifier, read from SETUP.MSG
// (or from the loader's file) at the very start of a run.
//
// Ownership: SetupMessages and the raw buffer belong to this module until the
// next LoadSetupMessages, FreeSetupMessages or exit. Until loaded, every
// message is the empty string.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/windows_types.h"
#include "startup/source_stream.h"

namespace setup {

// Ordinal = index of the message in the file and in SetupMessages.
enum TSetupMessageID : std::uint8_t {
  msgAboutSetupMenuItem,
  msgAboutSetupMessage,
  msgAboutSetupNote,
  msgAboutSetupTitle,
  msgAdminPrivilegesRequired,
  msgBadDirName32,
  msgBadGroupName,
  msgBeveledLabel,
  msgButtonBack,
  msgButtonBrowse,
  msgButtonCancel,
  msgButtonFinish,
  msgButtonInstall,
  msgButtonNext,
  msgButtonNo,
  msgButtonNoToAll,
  msgButtonOK,
  msgButtonYes,
  msgButtonYesToAll,
  msgChangeDiskTitle,
  msgClickFinish,
  msgClickNext,
  msgClickNextModern,
  msgCompactInstallation,
  msgComponentSize1,
  msgComponentSize2,
  msgComponentsDiskSpaceMBLabel,
  msgConfirmDeleteSharedFile2,
  msgConfirmDeleteSharedFileTitle,
  msgConfirmTitle,
  msgConfirmUninstall,
  msgCustomInstallation,
  msgDefaultUninstallIconName,
  msgDirDoesntExist,
  msgDirDoesntExistTitle,
  msgDirectoryNew,
  msgDirectoryOld,
  msgDirExists,
  msgDirExistsTitle,
  msgDiskSpaceMBLabel,
  msgDiskSpaceWarning,
  msgDiskSpaceWarningTitle,
  msgEntryAbortRetryIgnore,
  msgErrorChangingAttr,
  msgErrorCopying,
  msgErrorCreatingDir,
  msgErrorCreatingTemp,
  msgErrorDDECommandFailed,
  msgErrorDDEExecute,
  msgErrorDDERequest,
  msgErrorExecutingProgram,
  msgErrorFunctionFailed,
  msgErrorFunctionFailedNoCode,
  msgErrorFunctionFailedWithMessage,
  msgErrorIniEntry,
  msgErrorInternal,
  msgErrorOpeningReadme,
  msgErrorReadingExistingDest,
  msgErrorReadingSource,
  msgErrorRegCreateKey,
  msgErrorRegisterServer,
  msgErrorRegisterServerMissingExport,
  msgErrorRegisterTypeLib,
  msgErrorRegOpenKey,
  msgErrorRegWriteKey,
  msgErrorRenamingTemp,
  msgErrorReplacingExistingFile,
  msgErrorRestartingComputer,
  msgErrorRestartReplace,
  msgErrorTitle,
  msgErrorTooManyFilesInDir,
  msgExistingFileNewer,
  msgExistingFileReadOnly,
  msgExitSetupMessage,
  msgExitSetupTitle,
  msgFileAbortRetryIgnore,
  msgFileAbortRetryIgnore2,
  msgFileExists,
  msgFileNotInDir,
  msgFinishedLabel,
  msgFinishedLabelNoIcons,
  msgFinishedRestartLabel,
  msgFinishedRestartMessage,
  msgFullInstallation,
  msgIconsLabel2,
  msgIncorrectPassword,
  msgInfoAfterClickLabel,
  msgInfoAfterLabel,
  msgInfoBeforeClickLabel,
  msgInfoBeforeLabel,
  msgInformationTitle,
  msgInstallingLabel,
  msgInvalidDrive,
  msgInvalidPath,
  msgLastErrorMessage,
  msgLdrCannotCreateTemp,
  msgLdrCannotExecTemp,
  msgLicenseLabel,
  msgLicenseLabel1,
  msgLicenseLabel2,
  msgMustEnterGroupName,
  msgNoIconsCheck,
  msgNoProgramGroupCheck2,
  msgNoRadio,
  msgNotOnThisPlatform,
  msgNoUninstallWarning,
  msgNoUninstallWarningTitle,
  msgOnlyAdminCanUninstall,
  msgOnlyOnThisPlatform,
  msgPasswordEditLabel,
  msgPasswordLabel1,
  msgPasswordLabel2,
  msgPathLabel,
  msgReadyLabel1,
  msgReadyLabel2a,
  msgReadyLabel2b,
  msgReadyMemoComponents,
  msgReadyMemoDir,
  msgReadyMemoGroup,
  msgReadyMemoTasks,
  msgReadyMemoType,
  msgRunEntryExec,
  msgRunEntryShellExec,
  msgSelectComponentsLabel,
  msgSelectDirectory,
  msgSelectDirectoryLabel,
  msgSelectDiskLabel,
  msgSelectFolderLabel,
  msgSelectTasksLabel,
  msgSetupAborted,
  msgSetupAppRunningError,
  msgSetupAppTitle,
  msgSetupFileCorrupt,
  msgSetupFileCorruptOrWrongVer,
  msgSetupFileMissing,
  msgSetupLdrStartupMessage,
  msgSetupWindowTitle,
  msgSharedFileNameLabel,
  msgSharedFileLocationLabel,
  msgShowReadmeCheck,
  msgSourceDoesntExist,
  msgSourceIsCorrupted,
  msgStatusCreateDirs,
  msgStatusCreateIcons,
  msgStatusCreateIniEntries,
  msgStatusCreateRegistryEntries,
  msgStatusExtractFiles,
  msgStatusRegisterFiles,
  msgStatusSavingUninstall,
  msgStatusRunProgram,
  msgStatusUninstalling,
  msgToUNCPathname,
  msgUninstallAppFullTitle,
  msgUninstallAppTitle,
  msgUninstallDataCorrupted,
  msgUninstalledAll,
  msgUninstalledMost,
  msgUninstallAppRunningError,
  msgUninstallNotFound,
  msgUninstallStatusLabel,
  msgUninstallUnknownEntry,
  msgUninstallUnsupportedVer,
  msgWelcomeLabel1,
  msgWelcomeLabel2,
  msgWinVersionTooHighError,
  msgWinVersionTooLowError,
  msgWizardFinished,
  msgWizardInfoAfter,
  msgWizardInfoBefore,
  msgWizardInstalling,
  msgWizardLicense,
  msgWizardPassword,
  msgWizardReady,
  msgWizardSelectDir,
  msgWizardSelectComponents,
  msgWizardSelectProgramGroup,
  msgWizardSelectTasks,
  msgWizardUninstalling,
  msgWizardWelcome,
  msgYesRadio,
};
inline constexpr int SetupMessageCount = 180;
static_assert(msgYesRadio + 1 == SetupMessageCount);

// The identifiers' names ("msgAboutSetupMenuItem", ...), by ordinal.
extern const std::array<const char*, SetupMessageCount> SetupMessageNames;

// Identifier at the start of the messages data, compared over all 64 bytes.
inline constexpr char MessagesID[] = "Kovo Setup Messages (2.0.3)";
inline constexpr std::size_t MessagesIDSize = 64;
inline constexpr std::size_t MessagesHeaderSize = 88;   // ID and the six fields
inline constexpr std::size_t MessagesTextsStart = 448;  // plus GapSize

extern std::array<std::string, SetupMessageCount> SetupMessages;

// (Re)loads every message from `Filename` at byte `Offset`, opened for reading
// with `ShareMode` (FILE_SHARE_* bits). On failure raises setup::Exception:
// 'Messages file "<name>" is missing. ...' when the file does not exist, the
// fixed corruption text for a wrong ID, count, size, CRC or text length, the
// block reader's EZlibError for a damaged block, the system's text for a file
// error. After a failure every message is empty and no raw buffer is held.
void LoadSetupMessages(const std::string& Filename, std::uint32_t Offset,
                       platform::DWORD ShareMode);
// The same from a stream already positioned at the messages data (tests, fuzzing).
void LoadSetupMessagesFrom(TSourceStream& Source);

// Empties the 180 strings and releases the raw buffer.
void FreeSetupMessages();

// The whole messages data as loaded (TotalSize bytes, from the ID on); the
// install step writes it out again for the uninstaller. Empty before loading.
std::span<const std::uint8_t> SetupMessagesRawData();

// Substitutes %1 to %9 with Args; "%%" gives one "%"; any other "%" stays.
std::string FmtMessage(std::string_view Text, std::initializer_list<std::string_view> Args);
std::string FmtMessage(std::string_view Text, std::span<const std::string> Args);
std::string FmtSetupMessage(TSetupMessageID ID, std::initializer_list<std::string_view> Args);
std::string FmtSetupMessage1(TSetupMessageID ID, std::string_view Arg1);

// Fixed texts of the loader, used before any message can be translated.
inline constexpr char SMessagesFileMissingFmt[] =
    "Messages file \"%1\" is missing. Please correct the problem or obtain a new copy "
    "of the program.";
inline constexpr char SSetupFilesCorrupted[] =
    "The setup files are corrupted. Please obtain a new copy of the program.";

}  // namespace setup
