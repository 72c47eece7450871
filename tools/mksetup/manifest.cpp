#include "manifest.h"

#include <zlib.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "json_source.h"
#include "manifest_error.h"
#include "manifest_values.h"

namespace mksetup {

using nlohmann::json;
using namespace setup;

namespace {

// Element names by ordinal; "" marks an ordinal that is not an element.
const std::vector<const char*> HeaderOptionNames = {"",
                                                    "shUninstallable",
                                                    "shCreateAppDir",
                                                    "shDisableDirPage",
                                                    "shDisableProgramGroupPage",
                                                    "shAllowNoIcons",
                                                    "shAlwaysRestart",
                                                    "shAlwaysUsePersonalGroup",
                                                    "shWindowVisible",
                                                    "shWindowShowCaption",
                                                    "shWindowResizable",
                                                    "shWindowStartMaximized",
                                                    "shEnableDirDoesntExistWarning",
                                                    "shDisableAppendDir",
                                                    "shPassword",
                                                    "shAllowRootDirectory",
                                                    "shDisableFinishedPage",
                                                    "shAdminPrivilegesRequired",
                                                    "shAlwaysCreateUninstallIcon",
                                                    "shChangesAssociations",
                                                    "shCreateUninstallRegKey",
                                                    "shUsePreviousAppDir",
                                                    "shBackColorLeftToRight",
                                                    "shUsePreviousGroup",
                                                    "shUpdateUninstallLogAppName",
                                                    "shUsePreviousSetupType",
                                                    "shDisableReadyMemo",
                                                    "shAlwaysShowComponentsList",
                                                    "shFlatComponentsList",
                                                    "shShowComponentSizes",
                                                    "shUsePreviousTasks",
                                                    "shDisableReadyPage"};
const std::vector<const char*> InstallModeNames = {"imNormal", "imSilent", "imVerySilent"};
const std::vector<const char*> LogModeNames = {"lmAppend", "lmNew", "lmOverwrite"};
const std::vector<const char*> DirExistsNames = {"ddAuto", "ddNo", "ddYes"};
const std::vector<const char*> TypeOptionNames = {"toIsCustom"};
const std::vector<const char*> ComponentOptionNames = {"coFixed", "coRestart",
                                                       "coDisableNoUninstallWarning"};
const std::vector<const char*> TaskOptionNames = {"taExclusive", "taUnchecked", "taRestart",
                                                  "taCheckedOnce"};
const std::vector<const char*> DirOptionNames = {"doUninsNeverUninstall", "doDeleteAfterInstall",
                                                 "doUninsAlwaysUninstall"};
const std::vector<const char*> CopyModeNames = {"cmNormal", "cmOnlyIfDoesntExist",
                                                "cmAlwaysOverwrite", "cmAlwaysSkipIfSameOrOlder"};
const std::vector<const char*> FileOptionNames = {
    "foConfirmOverwrite",  "foUninsNeverUninstall",
    "foRestartReplace",    "foDeleteAfterInstall",
    "foRegisterServer",    "foRegisterTypeLib",
    "foSharedFile",        "foCompareTimeStamp",
    "foFontIsntTrueType",  "foSkipIfSourceDoesntExist",
    "foOverwriteReadOnly", "foOverwriteSameVersion",
    "foCustomDestName",    "foOnlyIfDestFileExists",
    "foNoRegError"};
const std::vector<const char*> FileTypeNames = {"ftUserFile", "ftUninstExe", "ftRegSvrExe"};
const std::vector<const char*> CloseOnExitNames = {"icNoSetting", "icYes", "icNo"};
const std::vector<const char*> IconOptionNames = {"ioUninsNeverUninstall",
                                                  "ioCreateOnlyIfFileExists", "ioUseAppPaths"};
const std::vector<const char*> IniOptionNames = {"ieCreateKeyIfDoesntExist", "ieUninsDeleteEntry",
                                                 "ieUninsDeleteEntireSection",
                                                 "ieUninsDeleteSectionIfEmpty", "ieHasValue"};
const std::vector<const char*> RegTypeNames = {"rtNone",  "rtString", "rtExpandString",
                                               "rtDWord", "rtBinary", "rtMultiString"};
const std::vector<const char*> RegOptionNames = {"rgCreateValueIfDoesntExist",
                                                 "rgUninsDeleteValue",
                                                 "rgUninsClearValue",
                                                 "rgUninsDeleteEntireKey",
                                                 "rgUninsDeleteEntireKeyIfEmpty",
                                                 "rgPreserveStringType",
                                                 "rgDeleteKey",
                                                 "rgDeleteValue",
                                                 "rgNoError",
                                                 "rgDontCreateKey"};
const std::vector<const char*> DeleteTypeNames = {"dtFiles", "dtFilesAndOrDirs", "dtDirIfEmpty"};
const std::vector<const char*> RunWaitNames = {"rwWaitUntilTerminated", "rwNoWait",
                                               "rwWaitUntilIdle"};
const std::vector<const char*> RunOptionNames = {"roShellExec",    "roSkipIfDoesntExist",
                                                 "roPostInstall",  "roUnchecked",
                                                 "roSkipIfSilent", "roSkipIfNotSilent"};

// How one key of a record is read.
template <typename R>
using TSetter = std::function<void(R&, const json&, const TJsonPointer&, const TManifestContext&)>;
template <typename R>
using TFieldTable = std::map<std::string, TSetter<R>>;

template <typename R>
TSetter<R> Str(std::string R::*m) {
  return [m](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
    r.*m = AsString(c, v, at);
  };
}
template <typename R, typename T>
TSetter<R> Int(T R::*m) {
  return [m](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
    r.*m = static_cast<T>(
        AsInteger(c, v, at, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  };
}
template <typename R>
TSetter<R> Ver(TSetupVersionData R::*m) {
  return [m](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
    r.*m = AsVersion(c, v, at);
  };
}
template <typename R, typename E>
TSetter<R> Enum(E R::*m, const std::vector<const char*>& names) {
  return [m, &names](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
    r.*m = static_cast<E>(AsEnum(c, v, at, names));
  };
}
template <typename R, typename E>
TSetter<R> Set(TOptionSet<E> R::*m, const std::vector<const char*>& names) {
  return [m, &names](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
    r.*m = TOptionSet<E>(AsSet(c, v, at, names));
  };
}
template <typename R>
TSetter<R> Color(std::int32_t R::*m) {
  return [m](R& r, const json& v, const TJsonPointer& at, const TManifestContext& c) {
    r.*m = AsColor(c, v, at);
  };
}

// Fields every entry with a version pair and the selection strings has.
template <bool Selection, typename R>
void AddCommon(TFieldTable<R>& t) {
  t["MinVersion"] = Ver(&R::MinVersion);
  t["OnlyBelowVersion"] = Ver(&R::OnlyBelowVersion);
  t["Check"] = Str(&R::Check);
  if constexpr (Selection) {
    t["Components"] = Str(&R::Components);
    t["Tasks"] = Str(&R::Tasks);
  }
}

template <typename R>
void ApplyFields(R& r, const json& obj, const TJsonPointer& at, const TManifestContext& c,
                 const TFieldTable<R>& table,
                 const std::function<bool(const std::string&)>& extra) {
  if (!obj.is_object()) c.Fail(at, "expected an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    auto f = table.find(it.key());
    if (f != table.end())
      f->second(r, it.value(), at / it.key(), c);
    else if (!extra || !extra(it.key()))
      c.FailUnknownKey(at, it.key());
  }
}

// Absent versions would drop every entry; a manifest states limits only where it wants them.
constexpr TSetupVersionData DefaultMinVersion{0x04000000u, 0x04000000u, 0};

const TFieldTable<TTypeEntryRec>& TypeFields() {
  static const auto t = [] {
    TFieldTable<TTypeEntryRec> t;
    AddCommon<false>(t);
    t["Name"] = Str(&TTypeEntryRec::Name);
    t["Description"] = Str(&TTypeEntryRec::Description);
    t["Options"] = Set(&TTypeEntryRec::Options, TypeOptionNames);
    t["Size"] = Int(&TTypeEntryRec::Size);
    return t;
  }();
  return t;
}

const TFieldTable<TComponentEntryRec>& ComponentFields() {
  static const auto t = [] {
    TFieldTable<TComponentEntryRec> t;
    AddCommon<false>(t);
    t["Name"] = Str(&TComponentEntryRec::Name);
    t["Description"] = Str(&TComponentEntryRec::Description);
    t["Types"] = Str(&TComponentEntryRec::Types);
    t["ExtraDiskSpaceRequired"] = Int(&TComponentEntryRec::ExtraDiskSpaceRequired);
    t["Options"] = Set(&TComponentEntryRec::Options, ComponentOptionNames);
    t["Size"] = Int(&TComponentEntryRec::Size);
    return t;
  }();
  return t;
}

const TFieldTable<TTaskEntryRec>& TaskFields() {
  static const auto t = [] {
    TFieldTable<TTaskEntryRec> t;
    AddCommon<false>(t);
    t["Name"] = Str(&TTaskEntryRec::Name);
    t["Description"] = Str(&TTaskEntryRec::Description);
    t["GroupDescription"] = Str(&TTaskEntryRec::GroupDescription);
    t["Components"] = Str(&TTaskEntryRec::Components);
    t["Options"] = Set(&TTaskEntryRec::Options, TaskOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TDirEntryRec>& DirFields() {
  static const auto t = [] {
    TFieldTable<TDirEntryRec> t;
    AddCommon<true>(t);
    t["DirName"] = Str(&TDirEntryRec::DirName);
    t["Options"] = Set(&TDirEntryRec::Options, DirOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TFileEntryRec>& FileFields() {
  static const auto t = [] {
    TFieldTable<TFileEntryRec> t;
    AddCommon<true>(t);
    t["SourceFilename"] = Str(&TFileEntryRec::SourceFilename);
    t["DestName"] = Str(&TFileEntryRec::DestName);
    t["FontName"] = Str(&TFileEntryRec::FontName);
    t["LocationEntry"] = Int(&TFileEntryRec::LocationEntry);
    t["Attribs"] = Int(&TFileEntryRec::Attribs);
    t["ExternalSize"] = Int(&TFileEntryRec::ExternalSize);
    t["CopyMode"] = Enum(&TFileEntryRec::CopyMode, CopyModeNames);
    t["Options"] = Set(&TFileEntryRec::Options, FileOptionNames);
    t["FileType"] = Enum(&TFileEntryRec::FileType, FileTypeNames);
    return t;
  }();
  return t;
}

const TFieldTable<TIconEntryRec>& IconFields() {
  static const auto t = [] {
    TFieldTable<TIconEntryRec> t;
    AddCommon<true>(t);
    t["IconName"] = Str(&TIconEntryRec::IconName);
    t["Filename"] = Str(&TIconEntryRec::Filename);
    t["Parameters"] = Str(&TIconEntryRec::Parameters);
    t["WorkingDir"] = Str(&TIconEntryRec::WorkingDir);
    t["IconFilename"] = Str(&TIconEntryRec::IconFilename);
    t["Comment"] = Str(&TIconEntryRec::Comment);
    t["IconIndex"] = Int(&TIconEntryRec::IconIndex);
    t["ShowCmd"] = Int(&TIconEntryRec::ShowCmd);
    t["CloseOnExit"] = Enum(&TIconEntryRec::CloseOnExit, CloseOnExitNames);
    t["Options"] = Set(&TIconEntryRec::Options, IconOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TIniEntryRec>& IniFields() {
  static const auto t = [] {
    TFieldTable<TIniEntryRec> t;
    AddCommon<true>(t);
    t["Filename"] = Str(&TIniEntryRec::Filename);
    t["Section"] = Str(&TIniEntryRec::Section);
    t["Entry"] = Str(&TIniEntryRec::Entry);
    t["Value"] = Str(&TIniEntryRec::Value);
    t["Options"] = Set(&TIniEntryRec::Options, IniOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TRegistryEntryRec>& RegistryFields() {
  static const auto t = [] {
    TFieldTable<TRegistryEntryRec> t;
    AddCommon<true>(t);
    t["Subkey"] = Str(&TRegistryEntryRec::Subkey);
    t["ValueName"] = Str(&TRegistryEntryRec::ValueName);
    t["ValueData"] = Str(&TRegistryEntryRec::ValueData);
    t["RootKey"] = [](TRegistryEntryRec& r, const json& v, const TJsonPointer& at,
                      const TManifestContext& c) { r.RootKey = AsRootKey(c, v, at); };
    t["Typ"] = Enum(&TRegistryEntryRec::Typ, RegTypeNames);
    t["Options"] = Set(&TRegistryEntryRec::Options, RegOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TDeleteEntryRec>& DeleteFields() {
  static const auto t = [] {
    TFieldTable<TDeleteEntryRec> t;
    AddCommon<true>(t);
    t["Name"] = Str(&TDeleteEntryRec::Name);
    t["DeleteType"] = Enum(&TDeleteEntryRec::DeleteType, DeleteTypeNames);
    return t;
  }();
  return t;
}

const TFieldTable<TRunEntryRec>& RunFields() {
  static const auto t = [] {
    TFieldTable<TRunEntryRec> t;
    AddCommon<true>(t);
    t["Filename"] = Str(&TRunEntryRec::Filename);
    t["Parameters"] = Str(&TRunEntryRec::Parameters);
    t["WorkingDir"] = Str(&TRunEntryRec::WorkingDir);
    t["RunOnceId"] = Str(&TRunEntryRec::RunOnceId);
    t["StatusMsg"] = Str(&TRunEntryRec::StatusMsg);
    t["Description"] = Str(&TRunEntryRec::Description);
    t["ShowCmd"] = Int(&TRunEntryRec::ShowCmd);
    t["Wait"] = Enum(&TRunEntryRec::Wait, RunWaitNames);
    t["Options"] = Set(&TRunEntryRec::Options, RunOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TSetupHeaderRec>& HeaderFields() {
  static const auto t = [] {
    using H = TSetupHeaderRec;
    TFieldTable<H> t;
    for (auto [name, m] : std::initializer_list<std::pair<const char*, std::string H::*>>{
             {"AppName", &H::AppName},
             {"AppVerName", &H::AppVerName},
             {"AppId", &H::AppId},
             {"AppFooterText", &H::AppFooterText},
             {"AppPublisher", &H::AppPublisher},
             {"AppPublisherURL", &H::AppPublisherURL},
             {"AppSupportURL", &H::AppSupportURL},
             {"AppUpdatesURL", &H::AppUpdatesURL},
             {"AppVersion", &H::AppVersion},
             {"DefaultDirName", &H::DefaultDirName},
             {"DefaultGroupName", &H::DefaultGroupName},
             {"UninstallIconName", &H::UninstallIconName},
             {"BaseFilename", &H::BaseFilename},
             {"LicenseText", &H::LicenseText},
             {"InfoBeforeText", &H::InfoBeforeText},
             {"InfoAfterText", &H::InfoAfterText},
             {"UninstallFilesDir", &H::UninstallFilesDir},
             {"UninstallDisplayName", &H::UninstallDisplayName},
             {"UninstallDisplayIcon", &H::UninstallDisplayIcon},
             {"AppMutex", &H::AppMutex}})
      t[name] = Str(m);
    t["LeadBytes"] = [](H& h, const json& v, const TJsonPointer& at, const TManifestContext& c) {
      if (!v.is_array()) c.Fail(at, "expected an array of byte values");
      h.LeadBytes.reset();
      for (std::size_t i = 0; i < v.size(); ++i)
        h.LeadBytes.set(static_cast<std::size_t>(AsInteger(c, v[i], at / i, 0, 255)));
    };
    t["MinVersion"] = Ver(&H::MinVersion);
    t["OnlyBelowVersion"] = Ver(&H::OnlyBelowVersion);
    t["BackColor"] = Color(&H::BackColor);
    t["BackColor2"] = Color(&H::BackColor2);
    t["WizardImageBackColor"] = Color(&H::WizardImageBackColor);
    t["WizardSmallImageBackColor"] = Color(&H::WizardSmallImageBackColor);
    t["PasswordCRC"] = Int(&H::PasswordCRC);
    t["Password"] = [](H& h, const json& v, const TJsonPointer& at, const TManifestContext& c) {
      const std::string p = AsString(c, v, at);
      h.PasswordCRC = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(p.data()), static_cast<uInt>(p.size())));
    };
    t["ExtraDiskSpaceRequired"] = Int(&H::ExtraDiskSpaceRequired);
    t["InstallMode"] = Enum(&H::InstallMode, InstallModeNames);
    t["UninstallLogMode"] = Enum(&H::UninstallLogMode, LogModeNames);
    t["UninstallFlagMode"] = Int(&H::UninstallFlagMode);
    t["DirExistsWarning"] = Enum(&H::DirExistsWarning, DirExistsNames);
    t["Options"] = Set(&H::Options, HeaderOptionNames);
    return t;
  }();
  return t;
}

const TFieldTable<TSetupFontRec>& FontFields() {
  static const auto t = [] {
    using F = TSetupFontRec;
    TFieldTable<F> t;
    t["UnusedFontString"] = Str(&F::UnusedFontString);
    t["DialogFontName"] = Str(&F::DialogFontName);
    t["TitleFontName"] = Str(&F::TitleFontName);
    t["WelcomeFontName"] = Str(&F::WelcomeFontName);
    t["FooterFontName"] = Str(&F::FooterFontName);
    t["UnusedFontValue"] = Int(&F::UnusedFontValue);
    t["DialogFontSize"] = Int(&F::DialogFontSize);
    t["DialogFontBaseHeight"] = Int(&F::DialogFontBaseHeight);
    t["TitleFontSize"] = Int(&F::TitleFontSize);
    t["WelcomeFontSize"] = Int(&F::WelcomeFontSize);
    t["FooterFontSize"] = Int(&F::FooterFontSize);
    return t;
  }();
  return t;
}

std::string ReadBitmap(const TManifestContext& c, const json& v, const TJsonPointer& at) {
  const std::string path = AsString(c, v, at);
  if (path.empty()) return {};
  std::string bytes = c.ReadHostFile(at, path);
  if (bytes.size() < 2 || bytes.compare(0, 2, "BM") != 0)
    c.Fail(at, "\"" + path + "\" is not a Windows bitmap (BMP) file");
  return bytes;
}

void ReadSetupSection(TSetupProject& p, const json& obj, const TJsonPointer& at,
                      const TManifestContext& c) {
  bool idGiven = false, verNameGiven = false, groupGiven = false;
  ApplyFields(p.Header, obj, at, c, HeaderFields(), [&](const std::string& key) {
    const json& v = obj[key];
    const TJsonPointer vat = at / key;
    if (FontFields().count(key)) {
      FontFields().at(key)(p.Fonts, v, vat, c);
    } else if (key == "Code") {
      if (v.is_object()) {
        if (v.size() != 1 || !v.contains("File"))
          c.Fail(vat, "expected the script text or {\"File\": \"...\"}");
        p.Header.CompiledCode = c.ReadHostFile(vat / "File", AsString(c, v["File"], vat / "File"));
      } else {
        p.Header.CompiledCode = AsString(c, v, vat);
      }
    } else if (key == "WizardImage") {
      p.WizardImage = ReadBitmap(c, v, vat);
    } else if (key == "WizardSmallImage") {
      p.WizardSmallImage = ReadBitmap(c, v, vat);
    } else {
      return false;
    }
    return true;
  });
  idGiven = obj.contains("AppId");
  verNameGiven = obj.contains("AppVerName");
  groupGiven = obj.contains("DefaultGroupName");
  if (p.Header.AppName.empty()) c.Fail(at, "AppName is required");
  if (!idGiven) p.Header.AppId = p.Header.AppName;
  if (!verNameGiven) p.Header.AppVerName = p.Header.AppName;
  if (!groupGiven) p.Header.DefaultGroupName = p.Header.AppName;
  // The slices are written under this name into the output folder.
  if (!IsPlainFileName(p.Header.BaseFilename))
    c.Fail(at / "BaseFilename",
           "must be a plain file name (no folder, drive, \"..\", wildcard or control character)");
}

template <typename R>
void ReadSection(TSetupProject& p, TSetupEntryType kind, const json& arr, const TJsonPointer& at,
                 const TManifestContext& c, const TFieldTable<R>& table) {
  if (!arr.is_array()) c.Fail(at, "expected an array of entries");
  for (std::size_t i = 0; i < arr.size(); ++i) {
    R& r = p.Add<R>(kind);
    r.MinVersion = DefaultMinVersion;
    ApplyFields(r, arr[i], at / i, c, table, {});
  }
}

// A stored file's bytes become one file location, shared by entries that name
// the same source with the same time stamp and version.
void ReadFilesSection(TSetupProject& p, const json& arr, const TJsonPointer& at,
                      const TManifestContext& c) {
  if (!arr.is_array()) c.Fail(at, "expected an array of entries");
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t, bool>, int> shared;
  for (std::size_t i = 0; i < arr.size(); ++i) {
    const TJsonPointer eat = at / i;
    TFileEntryRec& r = p.Add<TFileEntryRec>(seFile);
    r.MinVersion = DefaultMinVersion;
    std::string source;
    TFileLocationRec loc;
    loc.TimeStamp = AsTimeStamp(c, "2001-01-01 00:00:00", eat);
    ApplyFields(r, arr[i], eat, c, FileFields(), [&](const std::string& key) {
      const json& v = arr[i][key];
      if (key == "Source")
        source = AsString(c, v, eat / key);
      else if (key == "TimeStamp")
        loc.TimeStamp = AsTimeStamp(c, v, eat / key);
      else if (key == "FileVersion") {
        AsFileVersion(c, v, eat / key, loc.FileVersionMS, loc.FileVersionLS);
        loc.Flags.Include(flVersionInfoValid);
      } else
        return false;
      return true;
    });
    const json& obj = arr[i];
    if (source.empty()) {
      if (obj.contains("TimeStamp") || obj.contains("FileVersion"))
        c.Fail(eat, "TimeStamp and FileVersion need a Source");
      if (!obj.contains("LocationEntry")) r.LocationEntry = -1;
      continue;
    }
    if (obj.contains("LocationEntry")) c.Fail(eat / "LocationEntry", "is set from Source");
    const std::string resolved = c.Resolve(source).lexically_normal().string();
    const auto key = std::make_tuple(
        resolved, std::uint64_t{loc.TimeStamp.dwHighDateTime} << 32 | loc.TimeStamp.dwLowDateTime,
        std::uint64_t{loc.FileVersionMS} << 32 | loc.FileVersionLS,
        loc.Flags.Has(flVersionInfoValid));
    auto found = shared.find(key);
    if (found != shared.end()) {
      r.LocationEntry = found->second;
      continue;
    }
    TFilePayload payload;
    payload.Data = c.ReadHostFile(eat / "Source", source);
    payload.Location = loc;
    r.LocationEntry = static_cast<std::int32_t>(p.Files.size());
    shared.emplace(key, r.LocationEntry);
    p.Files.push_back(std::move(payload));
  }
}

}  // namespace

std::array<std::string, SetupMessageCount> ParseMessages(const std::string& Text,
                                                         const std::string& Name) {
  const TJsonSource src = ParseJsonSource(Text, Name);
  const TManifestContext c(src, Name, {});
  if (!src.Root.is_object()) c.Fail(TJsonPointer(), "expected an object of messages");
  std::map<std::string, int> ids;
  for (int i = 0; i < SetupMessageCount; ++i) ids[SetupMessageNames[i]] = i;
  std::array<std::string, SetupMessageCount> out;
  std::array<bool, SetupMessageCount> seen{};
  for (auto it = src.Root.begin(); it != src.Root.end(); ++it) {
    const TJsonPointer at = TJsonPointer() / it.key();
    auto id = ids.find(it.key());
    if (id == ids.end()) c.Fail(at, "unknown message identifier \"" + it.key() + "\"");
    out[id->second] = AsString(c, it.value(), at);
    seen[id->second] = true;
  }
  for (int i = 0; i < SetupMessageCount; ++i)
    if (!seen[i])
      c.Fail(TJsonPointer(), std::string("message ") + SetupMessageNames[i] + " is missing");
  return out;
}

TSetupProject ParseManifest(const std::string& Text, const std::string& Name,
                            const std::filesystem::path& BaseDir) {
  const TJsonSource src = ParseJsonSource(Text, Name);
  const TManifestContext c(src, Name, BaseDir);
  const json& root = src.Root;
  if (!root.is_object()) c.Fail(TJsonPointer(), "expected an object");
  TSetupProject p = DefaultProject();
  if (!root.contains("Setup")) c.Fail(TJsonPointer(), "the Setup section is required");
  for (auto it = root.begin(); it != root.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    const TJsonPointer at = TJsonPointer() / key;
    if (key == "Setup")
      ReadSetupSection(p, v, at, c);
    else if (key == "Types")
      ReadSection(p, seType, v, at, c, TypeFields());
    else if (key == "Components")
      ReadSection(p, seComponent, v, at, c, ComponentFields());
    else if (key == "Tasks")
      ReadSection(p, seTask, v, at, c, TaskFields());
    else if (key == "Dirs")
      ReadSection(p, seDir, v, at, c, DirFields());
    else if (key == "Files")
      ReadFilesSection(p, v, at, c);
    else if (key == "Icons")
      ReadSection(p, seIcon, v, at, c, IconFields());
    else if (key == "Ini")
      ReadSection(p, seIni, v, at, c, IniFields());
    else if (key == "Registry")
      ReadSection(p, seRegistry, v, at, c, RegistryFields());
    else if (key == "InstallDelete")
      ReadSection(p, seInstallDelete, v, at, c, DeleteFields());
    else if (key == "UninstallDelete")
      ReadSection(p, seUninstallDelete, v, at, c, DeleteFields());
    else if (key == "Run")
      ReadSection(p, seRun, v, at, c, RunFields());
    else if (key == "UninstallRun")
      ReadSection(p, seUninstallRun, v, at, c, RunFields());
    else if (key == "Messages") {
      const std::string file = AsString(c, v, at);
      p.Messages = ParseMessages(c.ReadHostFile(at, file), c.Resolve(file).string());
    } else if (key == "Compression") {
      if (v.is_string() && v.get<std::string>() == "none")
        p.Compression = -1;
      else if (v.is_number_integer())
        p.Compression = static_cast<int>(AsInteger(c, v, at, 0, 9));
      else
        c.Fail(at, "expected a zlib level 0 to 9 or \"none\"");
    } else if (key == "DiskSliceSize") {
      p.DiskSliceSize = AsInteger(c, v, at, 17, INT32_MAX);
    } else if (key == "SlicesPerDisk") {
      p.SlicesPerDisk = static_cast<int>(AsInteger(c, v, at, 1, 1000000));
    } else {
      c.FailUnknownKey(TJsonPointer(), key);
    }
  }
  if (p.SlicesPerDisk > 0 && p.DiskSliceSize == 0)
    c.Fail(TJsonPointer() / "SlicesPerDisk", "needs DiskSliceSize");
  return p;
}

TSetupProject LoadManifest(const std::filesystem::path& ManifestFile) {
  std::string text;
  if (!ReadRegularFile(ManifestFile, text))
    throw TManifestError("cannot read manifest " + ManifestFile.string());
  return ParseManifest(text, ManifestFile.string(), ManifestFile.parent_path());
}

}  // namespace mksetup
