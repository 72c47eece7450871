// The setup data in memory: the header, the fonts, the two wizard pictures and
// the thirteen entry lists, as the compiler wrote them into SETUP.0.
//
// In memory every record is a plain struct: its strings as std::string, its
// fixed fields as typed members. The packed byte layout matters only in the
// file; record_layout.h describes it for the reader and kovo-mksetup.
//
// Ownership: the globals below are filled once by LoadSetupData and owned by
// the program until FreeEntryLists at exit; after the Check pass they are only
// read.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace setup {

// A Pascal-style set of up to 32 elements of an enumeration: element n is bit n.
template <typename E>
class TOptionSet {
 public:
  constexpr TOptionSet() = default;
  constexpr explicit TOptionSet(std::uint32_t bits) : bits_(bits) {}
  constexpr bool Has(E e) const { return (bits_ >> static_cast<unsigned>(e)) & 1u; }
  constexpr void Include(E e) { bits_ |= 1u << static_cast<unsigned>(e); }
  constexpr void Exclude(E e) { bits_ &= ~(1u << static_cast<unsigned>(e)); }
  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool operator==(const TOptionSet&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

// Identifier at the start of SETUP.0, compared over all 64 bytes.
inline constexpr char SetupID[] = "Kovo Setup Setup Data (2.0.6a) with Zem (2.0.3)";
inline constexpr std::size_t SetupIDSize = 64;

// Packed like WindowsVersion: major shl 24 or minor shl 16 or build; the service
// pack as major shl 8 or minor.
struct TSetupVersionData {
  std::uint32_t WinVersion = 0;
  std::uint32_t NTVersion = 0;
  std::uint16_t NTServicePack = 0;
  bool operator==(const TSetupVersionData&) const = default;
};

enum TSetupEntryType : std::uint8_t {
  seType,
  seComponent,
  seTask,
  seDir,
  seFile,
  seFileLocation,
  seIcon,
  seIni,
  seRegistry,
  seInstallDelete,
  seUninstallDelete,
  seRun,
  seUninstallRun,
};
inline constexpr int SetupEntryTypeCount = 13;

enum TSetupInstallMode : std::uint8_t { imNormal, imSilent, imVerySilent };
enum TSetupUninstallLogMode : std::uint8_t { lmAppend, lmNew, lmOverwrite };
enum TSetupDirExistsWarning : std::uint8_t { ddAuto, ddNo, ddYes };

// Bit 0 is not used by this program.
enum TSetupHeaderOption : std::uint8_t {
  shUnused0,
  shUninstallable,
  shCreateAppDir,
  shDisableDirPage,
  shDisableProgramGroupPage,
  shAllowNoIcons,
  shAlwaysRestart,
  shAlwaysUsePersonalGroup,
  shWindowVisible,
  shWindowShowCaption,
  shWindowResizable,
  shWindowStartMaximized,
  shEnableDirDoesntExistWarning,
  shDisableAppendDir,
  shPassword,
  shAllowRootDirectory,
  shDisableFinishedPage,
  shAdminPrivilegesRequired,
  shAlwaysCreateUninstallIcon,
  shChangesAssociations,
  shCreateUninstallRegKey,
  shUsePreviousAppDir,
  shBackColorLeftToRight,
  shUsePreviousGroup,
  shUpdateUninstallLogAppName,
  shUsePreviousSetupType,
  shDisableReadyMemo,
  shAlwaysShowComponentsList,
  shFlatComponentsList,
  shShowComponentSizes,
  shUsePreviousTasks,
  shDisableReadyPage,
};
using TSetupHeaderOptions = TOptionSet<TSetupHeaderOption>;

struct TSetupHeaderRec {
  // 21 strings, in file order.
  std::string AppName, AppVerName, AppId, AppFooterText, AppPublisher, AppPublisherURL,
      AppSupportURL, AppUpdatesURL, AppVersion, DefaultDirName, DefaultGroupName, UninstallIconName,
      BaseFilename, LicenseText, InfoBeforeText, InfoAfterText, UninstallFilesDir,
      UninstallDisplayName, UninstallDisplayIcon, AppMutex, CompiledCode;
  // Bit n set = byte value n is a DBCS lead byte.
  std::bitset<256> LeadBytes;
  std::int32_t TypeEntryCount = 0, ComponentEntryCount = 0, TaskEntryCount = 0, DirEntryCount = 0,
               FileEntryCount = 0, FileLocationEntryCount = 0, IconEntryCount = 0,
               IniEntryCount = 0, RegistryEntryCount = 0, InstallDeleteEntryCount = 0,
               UninstallDeleteEntryCount = 0, RunEntryCount = 0, UninstallRunEntryCount = 0;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  std::int32_t BackColor = 0, BackColor2 = 0, WizardImageBackColor = 0,
               WizardSmallImageBackColor = 0;
  std::uint32_t PasswordCRC = 0;
  std::int32_t ExtraDiskSpaceRequired = 0;
  TSetupInstallMode InstallMode = imNormal;
  TSetupUninstallLogMode UninstallLogMode = lmAppend;
  std::uint8_t UninstallFlagMode = 0;
  TSetupDirExistsWarning DirExistsWarning = ddAuto;
  TSetupHeaderOptions Options;

  // The count field of an entry kind, by its ordinal.
  std::int32_t& EntryCount(TSetupEntryType kind) {
    std::int32_t* counts[] = {&TypeEntryCount,
                              &ComponentEntryCount,
                              &TaskEntryCount,
                              &DirEntryCount,
                              &FileEntryCount,
                              &FileLocationEntryCount,
                              &IconEntryCount,
                              &IniEntryCount,
                              &RegistryEntryCount,
                              &InstallDeleteEntryCount,
                              &UninstallDeleteEntryCount,
                              &RunEntryCount,
                              &UninstallRunEntryCount};
    return *counts[kind];
  }
  std::int32_t EntryCount(TSetupEntryType kind) const {
    return const_cast<TSetupHeaderRec*>(this)->EntryCount(kind);
  }
};

// A size >= 0 is in points; a negative size is a pixel height at 96 dpi.
struct TSetupFontRec {
  std::string UnusedFontString, DialogFontName, TitleFontName, WelcomeFontName, FooterFontName;
  std::int32_t UnusedFontValue = 0, DialogFontSize = 0, DialogFontBaseHeight = 0, TitleFontSize = 0,
               WelcomeFontSize = 0, FooterFontSize = 0;
};

// Every entry record derives from this, so the lists can own records of any kind.
struct TSetupEntry {
  virtual ~TSetupEntry() = default;
};

enum TSetupTypeOption : std::uint8_t { toIsCustom };
struct TTypeEntryRec : TSetupEntry {
  std::string Name, Description, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  TOptionSet<TSetupTypeOption> Options;
  std::int32_t Size = 0;  // computed at start-up
};

enum TSetupComponentOption : std::uint8_t { coFixed, coRestart, coDisableNoUninstallWarning };
struct TComponentEntryRec : TSetupEntry {
  std::string Name, Description, Types, Check;
  std::int32_t ExtraDiskSpaceRequired = 0;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  TOptionSet<TSetupComponentOption> Options;
  std::int32_t Size = 0;  // computed at start-up
};

enum TSetupTaskOption : std::uint8_t { taExclusive, taUnchecked, taRestart, taCheckedOnce };
struct TTaskEntryRec : TSetupEntry {
  std::string Name, Description, GroupDescription, Components, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  TOptionSet<TSetupTaskOption> Options;
};

enum TSetupDirOption : std::uint8_t {
  doUninsNeverUninstall,
  doDeleteAfterInstall,
  doUninsAlwaysUninstall,
};
struct TDirEntryRec : TSetupEntry {
  std::string DirName, Components, Tasks, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  TOptionSet<TSetupDirOption> Options;
};

enum TSetupFileCopyMode : std::uint8_t {
  cmNormal,
  cmOnlyIfDoesntExist,
  cmAlwaysOverwrite,
  cmAlwaysSkipIfSameOrOlder,
};
enum TSetupFileOption : std::uint8_t {
  foConfirmOverwrite,
  foUninsNeverUninstall,
  foRestartReplace,
  foDeleteAfterInstall,
  foRegisterServer,
  foRegisterTypeLib,
  foSharedFile,
  foCompareTimeStamp,
  foFontIsntTrueType,
  foSkipIfSourceDoesntExist,
  foOverwriteReadOnly,
  foOverwriteSameVersion,
  foCustomDestName,
  foOnlyIfDestFileExists,
  foNoRegError,
};
enum TSetupFileType : std::uint8_t { ftUserFile, ftUninstExe, ftRegSvrExe };
struct TFileEntryRec : TSetupEntry {
  std::string SourceFilename, DestName, FontName, Components, Tasks, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  std::int32_t LocationEntry = -1;  // -1: external file copied from SourceFilename
  std::int32_t Attribs = 0;
  std::int32_t ExternalSize = 0;  // computed at start-up
  TSetupFileCopyMode CopyMode = cmNormal;
  TOptionSet<TSetupFileOption> Options;
  TSetupFileType FileType = ftUserFile;
};

enum TSetupFileLocationFlag : std::uint8_t { flVersionInfoValid };
struct TFileLocationRec : TSetupEntry {
  std::int32_t FirstSlice = 0, LastSlice = 0, StartOffset = 0;
  std::int32_t OriginalSize = 0, CompressedSize = 0;
  std::uint32_t Adler32 = 0;
  platform::FILETIME TimeStamp;  // local time
  std::uint32_t FileVersionMS = 0, FileVersionLS = 0;
  TOptionSet<TSetupFileLocationFlag> Flags;
};

enum TSetupIconCloseOnExit : std::uint8_t { icNoSetting, icYes, icNo };
enum TSetupIconOption : std::uint8_t {
  ioUninsNeverUninstall,
  ioCreateOnlyIfFileExists,
  ioUseAppPaths,
};
struct TIconEntryRec : TSetupEntry {
  std::string IconName, Filename, Parameters, WorkingDir, IconFilename, Comment, Components, Tasks,
      Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  std::int32_t IconIndex = 0, ShowCmd = 0;
  TSetupIconCloseOnExit CloseOnExit = icNoSetting;
  TOptionSet<TSetupIconOption> Options;
};

enum TSetupIniOption : std::uint8_t {
  ieCreateKeyIfDoesntExist,
  ieUninsDeleteEntry,
  ieUninsDeleteEntireSection,
  ieUninsDeleteSectionIfEmpty,
  ieHasValue,
};
struct TIniEntryRec : TSetupEntry {
  std::string Filename, Section, Entry, Value, Components, Tasks, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  TOptionSet<TSetupIniOption> Options;
};

enum TSetupRegistryValueType : std::uint8_t {
  rtNone,
  rtString,
  rtExpandString,
  rtDWord,
  rtBinary,
  rtMultiString,
};
enum TSetupRegistryOption : std::uint8_t {
  rgCreateValueIfDoesntExist,
  rgUninsDeleteValue,
  rgUninsClearValue,
  rgUninsDeleteEntireKey,
  rgUninsDeleteEntireKeyIfEmpty,
  rgPreserveStringType,
  rgDeleteKey,
  rgDeleteValue,
  rgNoError,
  rgDontCreateKey,
};
struct TRegistryEntryRec : TSetupEntry {
  std::string Subkey, ValueName, ValueData, Components, Tasks, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  std::uint32_t RootKey = 0;  // predefined key handle value, e.g. 0x80000002
  TSetupRegistryValueType Typ = rtNone;
  TOptionSet<TSetupRegistryOption> Options;
};

enum TSetupDeleteType : std::uint8_t { dtFiles, dtFilesAndOrDirs, dtDirIfEmpty };
struct TDeleteEntryRec : TSetupEntry {
  std::string Name, Components, Tasks, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  TSetupDeleteType DeleteType = dtFiles;
};

enum TSetupRunWait : std::uint8_t { rwWaitUntilTerminated, rwNoWait, rwWaitUntilIdle };
enum TSetupRunOption : std::uint8_t {
  roShellExec,
  roSkipIfDoesntExist,
  roPostInstall,
  roUnchecked,
  roSkipIfSilent,
  roSkipIfNotSilent,
};
struct TRunEntryRec : TSetupEntry {
  std::string Filename, Parameters, WorkingDir, RunOnceId, StatusMsg, Description, Components,
      Tasks, Check;
  TSetupVersionData MinVersion, OnlyBelowVersion;
  std::int32_t ShowCmd = 0;
  TSetupRunWait Wait = rwWaitUntilTerminated;
  TOptionSet<TSetupRunOption> Options;
};

// File format of a record: string count and record size (4 bytes per string
// plus the packed fixed part). The formats of every kind follow from the
// record descriptions in record_layout.h.
struct TEntryFormat {
  int NumStrings;
  int RecordSize;
  constexpr int FixedSize() const { return RecordSize - 4 * NumStrings; }
};

using TEntryList = std::vector<std::unique_ptr<TSetupEntry>>;

// The setup data of this run (see the ownership note at the top).
extern TSetupHeaderRec SetupHeader;
extern TSetupFontRec SetupFonts;
// Complete Windows bitmap files (BMP bytes); empty when the setup has none.
// The window layer makes the pictures from them.
extern std::string WizardImage;
extern std::string WizardSmallImage;
// Indexed by TSetupEntryType; list order is file order.
extern std::array<TEntryList, SetupEntryTypeCount> EntryLists;

// Typed access to entry `index` of a list; T must be the record type of `kind`.
template <typename T>
T& EntryAt(TSetupEntryType kind, std::size_t index) {
  return static_cast<T&>(*EntryLists[kind][index]);
}

// Frees every record of every list, kinds from last to first and each list from
// its last record to its first, then the pictures.
void FreeEntryLists();

}  // namespace setup
