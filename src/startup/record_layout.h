// The file layout of every setup-data record, described once: each field's
// name, kind, position in the packed fixed part and, for enumerations and
// sets, its element names. The reader (setup_data.cpp), the writer
// (kovo-mksetup's record encoder) and the manifest's key list all walk these
// tables, so a field added here reaches all three.
//
// A record is stored as its string fields in table order (32-bit length, then
// the bytes), then the fixed part. Fixed fields are listed in position order
// and must tile the fixed part without gaps; the record's string count and
// size (the "4 bytes per string plus the fixed part" of the format) follow
// from the table.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "startup/setup_records.h"

namespace setup {

// The kind of a field settles its width in the file, which accessor of TField is set and which
// branch of EncodeFixed and DecodeFixed handles it. A new kind therefore needs a width in
// FieldWidth and a matching member type in KindFits; it needs its own branch in the codecs only if
// it does not fit in a 64-bit value.
enum class TFieldKind : std::uint8_t {
  String,      // a string field, stored before the fixed part
  Int32,       // signed 32-bit integer
  UInt32,      // unsigned 32-bit integer
  UInt8,       // unsigned byte
  Enum8,       // one byte holding an ordinal of Elements
  Set8,        // bit set of Elements in 1, 2 or 4 bytes
  Set16,       //
  Set32,       //
  Version,     // TSetupVersionData, 10 bytes
  FileTime,    // FILETIME, 8 bytes
  ByteSet256,  // set of byte values, 32 bytes
  Color,       // Int32 colour value
  RootKey,     // UInt32 predefined registry key handle
  Count,       // Int32 entry count the writer fills in; not a manifest key
};

// Bytes a kind occupies in the fixed part (0 for strings).
constexpr int FieldWidth(TFieldKind Kind) {
  // There is no default label, so a compiler can warn about an enumerator left out here. The final
  // return serves values outside the enumeration.
  switch (Kind) {
    case TFieldKind::String:
      return 0;
    case TFieldKind::UInt8:
    case TFieldKind::Enum8:
    case TFieldKind::Set8:
      return 1;
    case TFieldKind::Set16:
      return 2;
    case TFieldKind::Int32:
    case TFieldKind::UInt32:
    case TFieldKind::Set32:
    case TFieldKind::Color:
    case TFieldKind::RootKey:
    case TFieldKind::Count:
      return 4;
    case TFieldKind::FileTime:
      return 8;
    // Two 32-bit version numbers and a 16-bit service pack: 4 + 4 + 2. This is the packed size,
    // which need not equal the size of the structure in memory.
    case TFieldKind::Version:
      return 10;
    case TFieldKind::ByteSet256:
      return 32;
  }
  return 0;
}

// Tells which values must be read as signed. TField's Get hands out the bare bit pattern, so an
// Int32 of -1 arrives as 0xFFFFFFFF, and code that shows it as a number has to ask here before
// converting it back.
constexpr bool IsSigned(TFieldKind Kind) {
  return Kind == TFieldKind::Int32 || Kind == TFieldKind::Color || Kind == TFieldKind::Count;
}

// One field of record R. Exactly the accessor that Kind needs is set:
// Text for strings, Version for versions, ByteSet for ByteSet256, Get/Set
// (the value as its unsigned bit pattern) for every other kind.
template <typename R>
struct TField {
  const char* Name;
  TFieldKind Kind;
  int Offset;  // position in the fixed part; -1 for strings
  // A view of one of the name tables below, which have static storage, so the span stays valid for
  // the whole run. It is empty for a field described without names.
  std::span<const char* const> Elements;
  std::string& (*Text)(R&);
  TSetupVersionData& (*Version)(R&);
  std::bitset<256>& (*ByteSet)(R&);
  // Sets and enumerations use this pair too, so generic code can move their value without knowing
  // the member's type. The widest value passed is a FILETIME, which fills all 64 bits.
  std::uint64_t (*Get)(const R&);
  void (*Set)(R&, std::uint64_t);

  constexpr int Width() const { return FieldWidth(Kind); }
};

namespace layout_detail {

// Takes a pointer to member apart into its record and its member type, which lets Field<&R::Name>
// work without naming either. The primary template is only declared, so an argument that is not a
// pointer to a data member does not compile.
template <auto Member>
struct TMemberOf;
template <typename R, typename T, T R::*Member>
struct TMemberOf<Member> {
  using Record = R;
  using Type = T;
};

// Recognises every TOptionSet, whatever its element type, so that sets can be handled by one
// branch in KindFits and one in Field.
template <typename T>
struct IsOptionSet : std::false_type {};
template <typename E>
struct IsOptionSet<TOptionSet<E>> : std::true_type {};

// Lists the kinds each member type may be stored as. Several kinds can share a type: an int32 may
// be a plain number, a colour or an entry count, which are stored alike but mean different things
// to the code that walks the tables. For an option set the three widths are all accepted here;
// whether the names fit the chosen width is checked later by LayoutIsSound.
template <typename T>
constexpr bool KindFits(TFieldKind Kind) {
  if constexpr (std::is_same_v<T, std::string>)
    return Kind == TFieldKind::String;
  else if constexpr (std::is_same_v<T, TSetupVersionData>)
    return Kind == TFieldKind::Version;
  else if constexpr (std::is_same_v<T, std::bitset<256>>)
    return Kind == TFieldKind::ByteSet256;
  else if constexpr (std::is_same_v<T, platform::FILETIME>)
    return Kind == TFieldKind::FileTime;
  else if constexpr (IsOptionSet<T>::value)
    return Kind == TFieldKind::Set8 || Kind == TFieldKind::Set16 || Kind == TFieldKind::Set32;
  else if constexpr (std::is_enum_v<T>)
    return Kind == TFieldKind::Enum8 && sizeof(T) == 1;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return Kind == TFieldKind::Int32 || Kind == TFieldKind::Color || Kind == TFieldKind::Count;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return Kind == TFieldKind::UInt32 || Kind == TFieldKind::RootKey;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return Kind == TFieldKind::UInt8;
  else
    return false;
}

}  // namespace layout_detail

// The description of member `Member` as a field of kind `Kind` at `Offset`
// (-1 for strings). A member whose type cannot hold the kind does not compile.
template <auto Member>
consteval auto Field(const char* Name, TFieldKind Kind, int Offset,
                     std::span<const char* const> Elements = {}) {
  using R = typename layout_detail::TMemberOf<Member>::Record;
  using T = typename layout_detail::TMemberOf<Member>::Type;
  // Field is consteval, so reaching this throw is not an error at run time: the call stops being a
  // constant expression and the compiler rejects the table entry.
  if (!layout_detail::KindFits<T>(Kind)) throw "the member's type does not hold this kind";
  // All five accessors start out null, and exactly one of the branches below fills in what the
  // member's type needs. Code that walks a table must therefore look at the kind before it calls
  // an accessor.
  TField<R> f{Name, Kind, Offset, Elements, nullptr, nullptr, nullptr, nullptr, nullptr};
  if constexpr (std::is_same_v<T, std::string>) {
    // The lambdas capture nothing, as `Member` is a template argument, and so convert to plain
    // function pointers. That keeps TField a simple constant that can live in a constexpr array.
    f.Text = [](R& r) -> std::string& { return r.*Member; };
  } else if constexpr (std::is_same_v<T, TSetupVersionData>) {
    f.Version = [](R& r) -> TSetupVersionData& { return r.*Member; };
  } else if constexpr (std::is_same_v<T, std::bitset<256>>) {
    f.ByteSet = [](R& r) -> std::bitset<256>& { return r.*Member; };
  } else if constexpr (std::is_same_v<T, platform::FILETIME>) {
    f.Get = [](const R& r) -> std::uint64_t {
      // The high half goes to the upper 32 bits. Written out lowest byte first, the value then
      // puts dwLowDateTime in the first four bytes and dwHighDateTime in the next four, the order
      // of the members in FILETIME.
      return std::uint64_t{(r.*Member).dwHighDateTime} << 32 | (r.*Member).dwLowDateTime;
    };
    f.Set = [](R& r, std::uint64_t v) {
      (r.*Member).dwLowDateTime = static_cast<std::uint32_t>(v);
      (r.*Member).dwHighDateTime = static_cast<std::uint32_t>(v >> 32);
    };
  } else if constexpr (layout_detail::IsOptionSet<T>::value) {
    f.Get = [](const R& r) -> std::uint64_t { return (r.*Member).Bits(); };
    // Narrowing to 32 bits loses nothing for a value read from a file, because the widest set kind
    // takes four bytes.
    f.Set = [](R& r, std::uint64_t v) { r.*Member = T(static_cast<std::uint32_t>(v)); };
  } else if constexpr (std::is_enum_v<T>) {
    f.Get = [](const R& r) -> std::uint64_t {
      // The conversion through the underlying type is spelled out because a scoped enumeration
      // does not turn into an integer by itself.
      return static_cast<std::underlying_type_t<T>>(r.*Member);
    };
    // The ordinal is stored as given and is not compared with Elements, so a byte without a name
    // reaches the record unchanged.
    f.Set = [](R& r, std::uint64_t v) { r.*Member = static_cast<T>(v); };
  } else {
    f.Get = [](const R& r) -> std::uint64_t {
      // Going through the unsigned type of the same width keeps the sign from spreading into the
      // upper half: an int32 of -1 gives 0x00000000FFFFFFFF, not 64 set bits.
      return static_cast<std::make_unsigned_t<T>>(r.*Member);
    };
    // The reverse step: 0xFFFFFFFF cast to int32 is -1 again, as conversion to a signed type keeps
    // the low bits.
    f.Set = [](R& r, std::uint64_t v) { r.*Member = static_cast<T>(v); };
  }
  return f;
}

// Element names by ordinal; "" marks an ordinal that is not an element.
inline constexpr const char* HeaderOptionNames[] = {"",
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
// In this and the following tables the position of a name is its stored ordinal, so "imSilent" is
// 1. Adding a name in the middle or changing the order would give other names to values in
// existing files; the order must also match the enumeration behind the member.
inline constexpr const char* InstallModeNames[] = {"imNormal", "imSilent", "imVerySilent"};
inline constexpr const char* LogModeNames[] = {"lmAppend", "lmNew", "lmOverwrite"};
inline constexpr const char* DirExistsNames[] = {"ddAuto", "ddNo", "ddYes"};
inline constexpr const char* TypeOptionNames[] = {"toIsCustom"};
// In a set table the position is the bit number: the first name belongs to value 1, the second to
// 2 and the third to 4, so a stored byte of 5 means the first and the third.
inline constexpr const char* ComponentOptionNames[] = {"coFixed", "coRestart",
                                                       "coDisableNoUninstallWarning"};
inline constexpr const char* TaskOptionNames[] = {"taExclusive", "taUnchecked", "taRestart",
                                                  "taCheckedOnce"};
inline constexpr const char* DirOptionNames[] = {"doUninsNeverUninstall", "doDeleteAfterInstall",
                                                 "doUninsAlwaysUninstall"};
inline constexpr const char* CopyModeNames[] = {"cmNormal", "cmOnlyIfDoesntExist",
                                                "cmAlwaysOverwrite", "cmAlwaysSkipIfSameOrOlder"};
// Fifteen names need a Set16 field and leave one of its bits free. A seventeenth name would fail
// LayoutIsSound until the field is widened, which moves every field behind it.
inline constexpr const char* FileOptionNames[] = {
    "foConfirmOverwrite",  "foUninsNeverUninstall",
    "foRestartReplace",    "foDeleteAfterInstall",
    "foRegisterServer",    "foRegisterTypeLib",
    "foSharedFile",        "foCompareTimeStamp",
    "foFontIsntTrueType",  "foSkipIfSourceDoesntExist",
    "foOverwriteReadOnly", "foOverwriteSameVersion",
    "foCustomDestName",    "foOnlyIfDestFileExists",
    "foNoRegError"};
inline constexpr const char* FileTypeNames[] = {"ftUserFile", "ftUninstExe", "ftRegSvrExe"};
inline constexpr const char* LocationFlagNames[] = {"flVersionInfoValid"};
inline constexpr const char* CloseOnExitNames[] = {"icNoSetting", "icYes", "icNo"};
inline constexpr const char* IconOptionNames[] = {"ioUninsNeverUninstall",
                                                  "ioCreateOnlyIfFileExists", "ioUseAppPaths"};
inline constexpr const char* IniOptionNames[] = {"ieCreateKeyIfDoesntExist", "ieUninsDeleteEntry",
                                                 "ieUninsDeleteEntireSection",
                                                 "ieUninsDeleteSectionIfEmpty", "ieHasValue"};
inline constexpr const char* RegTypeNames[] = {"rtNone",  "rtString", "rtExpandString",
                                               "rtDWord", "rtBinary", "rtMultiString"};
// Ten names are too many for one byte, so the registry entry stores them as Set16, although most
// entry kinds get by with Set8.
inline constexpr const char* RegOptionNames[] = {"rgCreateValueIfDoesntExist",
                                                 "rgUninsDeleteValue",
                                                 "rgUninsClearValue",
                                                 "rgUninsDeleteEntireKey",
                                                 "rgUninsDeleteEntireKeyIfEmpty",
                                                 "rgPreserveStringType",
                                                 "rgDeleteKey",
                                                 "rgDeleteValue",
                                                 "rgNoError",
                                                 "rgDontCreateKey"};
inline constexpr const char* DeleteTypeNames[] = {"dtFiles", "dtFilesAndOrDirs", "dtDirIfEmpty"};
inline constexpr const char* RunWaitNames[] = {"rwWaitUntilTerminated", "rwNoWait",
                                               "rwWaitUntilIdle"};
// Six of the eight bits of a Set8 are in use, so two more names could be added without changing
// the record's size.
inline constexpr const char* RunOptionNames[] = {"roShellExec",    "roSkipIfDoesntExist",
                                                 "roPostInstall",  "roUnchecked",
                                                 "roSkipIfSilent", "roSkipIfNotSilent"};

namespace layout_detail {
using K = TFieldKind;
using H = TSetupHeaderRec;
using F = TSetupFontRec;
}  // namespace layout_detail

// The table is built by a lambda called on the spot, which keeps the short names K and H out of
// the surrounding namespace. Each layout below follows this pattern.
inline constexpr auto SetupHeaderLayout = [] {
  using namespace layout_detail;
  // std::array takes its length and element type from the list, so adding a field needs no count,
  // and a member of another record does not compile here. There are 21 strings, then a fixed part
  // that ends with Options at 132 + 4 = 136 bytes, which makes a record size of 4 * 21 + 136 =
  // 220.
  return std::array{
      Field<&H::AppName>("AppName", K::String, -1),
      Field<&H::AppVerName>("AppVerName", K::String, -1),
      Field<&H::AppId>("AppId", K::String, -1),
      Field<&H::AppFooterText>("AppFooterText", K::String, -1),
      Field<&H::AppPublisher>("AppPublisher", K::String, -1),
      Field<&H::AppPublisherURL>("AppPublisherURL", K::String, -1),
      Field<&H::AppSupportURL>("AppSupportURL", K::String, -1),
      Field<&H::AppUpdatesURL>("AppUpdatesURL", K::String, -1),
      Field<&H::AppVersion>("AppVersion", K::String, -1),
      Field<&H::DefaultDirName>("DefaultDirName", K::String, -1),
      Field<&H::DefaultGroupName>("DefaultGroupName", K::String, -1),
      Field<&H::UninstallIconName>("UninstallIconName", K::String, -1),
      Field<&H::BaseFilename>("BaseFilename", K::String, -1),
      Field<&H::LicenseText>("LicenseText", K::String, -1),
      Field<&H::InfoBeforeText>("InfoBeforeText", K::String, -1),
      Field<&H::InfoAfterText>("InfoAfterText", K::String, -1),
      Field<&H::UninstallFilesDir>("UninstallFilesDir", K::String, -1),
      Field<&H::UninstallDisplayName>("UninstallDisplayName", K::String, -1),
      Field<&H::UninstallDisplayIcon>("UninstallDisplayIcon", K::String, -1),
      Field<&H::AppMutex>("AppMutex", K::String, -1),
      Field<&H::CompiledCode>("CompiledCode", K::String, -1),
      Field<&H::LeadBytes>("LeadBytes", K::ByteSet256, 0),
      Field<&H::TypeEntryCount>("TypeEntryCount", K::Count, 32),
      Field<&H::ComponentEntryCount>("ComponentEntryCount", K::Count, 36),
      Field<&H::TaskEntryCount>("TaskEntryCount", K::Count, 40),
      Field<&H::DirEntryCount>("DirEntryCount", K::Count, 44),
      Field<&H::FileEntryCount>("FileEntryCount", K::Count, 48),
      Field<&H::FileLocationEntryCount>("FileLocationEntryCount", K::Count, 52),
      Field<&H::IconEntryCount>("IconEntryCount", K::Count, 56),
      Field<&H::IniEntryCount>("IniEntryCount", K::Count, 60),
      Field<&H::RegistryEntryCount>("RegistryEntryCount", K::Count, 64),
      Field<&H::InstallDeleteEntryCount>("InstallDeleteEntryCount", K::Count, 68),
      Field<&H::UninstallDeleteEntryCount>("UninstallDeleteEntryCount", K::Count, 72),
      Field<&H::RunEntryCount>("RunEntryCount", K::Count, 76),
      Field<&H::UninstallRunEntryCount>("UninstallRunEntryCount", K::Count, 80),
      Field<&H::MinVersion>("MinVersion", K::Version, 84),
      Field<&H::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 94),
      Field<&H::BackColor>("BackColor", K::Color, 104),
      Field<&H::BackColor2>("BackColor2", K::Color, 108),
      Field<&H::WizardImageBackColor>("WizardImageBackColor", K::Color, 112),
      Field<&H::WizardSmallImageBackColor>("WizardSmallImageBackColor", K::Color, 116),
      Field<&H::PasswordCRC>("PasswordCRC", K::UInt32, 120),
      Field<&H::ExtraDiskSpaceRequired>("ExtraDiskSpaceRequired", K::Int32, 124),
      Field<&H::InstallMode>("InstallMode", K::Enum8, 128, InstallModeNames),
      Field<&H::UninstallLogMode>("UninstallLogMode", K::Enum8, 129, LogModeNames),
      Field<&H::UninstallFlagMode>("UninstallFlagMode", K::UInt8, 130),
      Field<&H::DirExistsWarning>("DirExistsWarning", K::Enum8, 131, DirExistsNames),
      Field<&H::Options>("Options", K::Set32, 132, HeaderOptionNames),
  };
}();

inline constexpr auto SetupFontLayout = [] {
  using namespace layout_detail;
  // Five strings and six 32-bit numbers: 4 * 5 + 24 = 44. The fields named as unused must stay in
  // the table, since the positions of the others depend on them.
  return std::array{
      Field<&F::UnusedFontString>("UnusedFontString", K::String, -1),
      Field<&F::DialogFontName>("DialogFontName", K::String, -1),
      Field<&F::TitleFontName>("TitleFontName", K::String, -1),
      Field<&F::WelcomeFontName>("WelcomeFontName", K::String, -1),
      Field<&F::FooterFontName>("FooterFontName", K::String, -1),
      Field<&F::UnusedFontValue>("UnusedFontValue", K::Int32, 0),
      Field<&F::DialogFontSize>("DialogFontSize", K::Int32, 4),
      Field<&F::DialogFontBaseHeight>("DialogFontBaseHeight", K::Int32, 8),
      Field<&F::TitleFontSize>("TitleFontSize", K::Int32, 12),
      Field<&F::WelcomeFontSize>("WelcomeFontSize", K::Int32, 16),
      Field<&F::FooterFontSize>("FooterFontSize", K::Int32, 20),
  };
}();

inline constexpr auto TypeEntryLayout = [] {
  using namespace layout_detail;
  using R = TTypeEntryRec;
  // Positions are packed, not aligned: Size starts at 21, right behind the one-byte Options. This
  // is why the codecs work byte by byte and do not copy the structure. The record size is 4 * 3 +
  // 25 = 37.
  return std::array{
      Field<&R::Name>("Name", K::String, -1),
      Field<&R::Description>("Description", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::Options>("Options", K::Set8, 20, TypeOptionNames),
      Field<&R::Size>("Size", K::Int32, 21),
  };
}();

inline constexpr auto ComponentEntryLayout = [] {
  using namespace layout_detail;
  using R = TComponentEntryRec;
  // Here a 32-bit number comes before the two versions, so they start at 4 and 14 and not at 0 and
  // 10 as in most entries. The fixed part is 29 bytes and the record size 4 * 4 + 29 = 45.
  return std::array{
      Field<&R::Name>("Name", K::String, -1),
      Field<&R::Description>("Description", K::String, -1),
      Field<&R::Types>("Types", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::ExtraDiskSpaceRequired>("ExtraDiskSpaceRequired", K::Int32, 0),
      Field<&R::MinVersion>("MinVersion", K::Version, 4),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 14),
      Field<&R::Options>("Options", K::Set8, 24, ComponentOptionNames),
      Field<&R::Size>("Size", K::Int32, 25),
  };
}();

inline constexpr auto TaskEntryLayout = [] {
  using namespace layout_detail;
  using R = TTaskEntryRec;
  // The fixed part is two versions and one byte of options, 21 bytes, so the record size is 4 * 5
  // + 21 = 41.
  return std::array{
      Field<&R::Name>("Name", K::String, -1),
      Field<&R::Description>("Description", K::String, -1),
      Field<&R::GroupDescription>("GroupDescription", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::Options>("Options", K::Set8, 20, TaskOptionNames),
  };
}();

inline constexpr auto DirEntryLayout = [] {
  using namespace layout_detail;
  using R = TDirEntryRec;
  // Four strings and 21 fixed bytes give 37, the same size as a type entry, so the size alone does
  // not tell the two kinds apart.
  return std::array{
      Field<&R::DirName>("DirName", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::Options>("Options", K::Set8, 20, DirOptionNames),
  };
}();

inline constexpr auto FileEntryLayout = [] {
  using namespace layout_detail;
  using R = TFileEntryRec;
  // Options takes two bytes at the odd position 33, which puts FileType at 35. The fixed part is
  // 36 bytes and the record size 4 * 6 + 36 = 60.
  return std::array{
      Field<&R::SourceFilename>("SourceFilename", K::String, -1),
      Field<&R::DestName>("DestName", K::String, -1),
      Field<&R::FontName>("FontName", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::LocationEntry>("LocationEntry", K::Int32, 20),
      Field<&R::Attribs>("Attribs", K::Int32, 24),
      Field<&R::ExternalSize>("ExternalSize", K::Int32, 28),
      Field<&R::CopyMode>("CopyMode", K::Enum8, 32, CopyModeNames),
      Field<&R::Options>("Options", K::Set16, 33, FileOptionNames),
      Field<&R::FileType>("FileType", K::Enum8, 35, FileTypeNames),
  };
}();

inline constexpr auto FileLocationLayout = [] {
  using namespace layout_detail;
  using R = TFileLocationRec;
  // The one record here without strings, so its size equals its fixed part: Flags at 40 plus one
  // byte is 41. Adler32 and the two version halves are unsigned, while sizes, slices and the
  // offset are signed.
  return std::array{
      Field<&R::FirstSlice>("FirstSlice", K::Int32, 0),
      Field<&R::LastSlice>("LastSlice", K::Int32, 4),
      Field<&R::StartOffset>("StartOffset", K::Int32, 8),
      Field<&R::OriginalSize>("OriginalSize", K::Int32, 12),
      Field<&R::CompressedSize>("CompressedSize", K::Int32, 16),
      Field<&R::Adler32>("Adler32", K::UInt32, 20),
      Field<&R::TimeStamp>("TimeStamp", K::FileTime, 24),
      Field<&R::FileVersionMS>("FileVersionMS", K::UInt32, 32),
      Field<&R::FileVersionLS>("FileVersionLS", K::UInt32, 36),
      Field<&R::Flags>("Flags", K::Set8, 40, LocationFlagNames),
  };
}();

inline constexpr auto IconEntryLayout = [] {
  using namespace layout_detail;
  using R = TIconEntryRec;
  // Nine strings and 30 fixed bytes give 4 * 9 + 30 = 66.
  return std::array{
      Field<&R::IconName>("IconName", K::String, -1),
      Field<&R::Filename>("Filename", K::String, -1),
      Field<&R::Parameters>("Parameters", K::String, -1),
      Field<&R::WorkingDir>("WorkingDir", K::String, -1),
      Field<&R::IconFilename>("IconFilename", K::String, -1),
      Field<&R::Comment>("Comment", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::IconIndex>("IconIndex", K::Int32, 20),
      Field<&R::ShowCmd>("ShowCmd", K::Int32, 24),
      Field<&R::CloseOnExit>("CloseOnExit", K::Enum8, 28, CloseOnExitNames),
      Field<&R::Options>("Options", K::Set8, 29, IconOptionNames),
  };
}();

inline constexpr auto IniEntryLayout = [] {
  using namespace layout_detail;
  using R = TIniEntryRec;
  // Seven strings and 21 fixed bytes give 4 * 7 + 21 = 49. Five names in IniOptionNames still fit
  // in the single byte of Options.
  return std::array{
      Field<&R::Filename>("Filename", K::String, -1),
      Field<&R::Section>("Section", K::String, -1),
      Field<&R::Entry>("Entry", K::String, -1),
      Field<&R::Value>("Value", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::Options>("Options", K::Set8, 20, IniOptionNames),
  };
}();

inline constexpr auto RegistryEntryLayout = [] {
  using namespace layout_detail;
  using R = TRegistryEntryRec;
  // Typ is one byte at 24, which leaves the two bytes of Options at 25 and 26. The fixed part is
  // 27 bytes and the record size 4 * 6 + 27 = 51.
  return std::array{
      Field<&R::Subkey>("Subkey", K::String, -1),
      Field<&R::ValueName>("ValueName", K::String, -1),
      Field<&R::ValueData>("ValueData", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::RootKey>("RootKey", K::RootKey, 20),
      Field<&R::Typ>("Typ", K::Enum8, 24, RegTypeNames),
      Field<&R::Options>("Options", K::Set16, 25, RegOptionNames),
  };
}();

inline constexpr auto DeleteEntryLayout = [] {
  using namespace layout_detail;
  using R = TDeleteEntryRec;
  // One table serves both the install-time and the uninstall-time delete entries, so a change here
  // alters both. The record size is 4 * 4 + 21 = 37.
  return std::array{
      Field<&R::Name>("Name", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::DeleteType>("DeleteType", K::Enum8, 20, DeleteTypeNames),
  };
}();

inline constexpr auto RunEntryLayout = [] {
  using namespace layout_detail;
  using R = TRunEntryRec;
  // Shared by the run and the uninstall-run entries. Nine strings and 26 fixed bytes give 4 * 9 +
  // 26 = 62.
  return std::array{
      Field<&R::Filename>("Filename", K::String, -1),
      Field<&R::Parameters>("Parameters", K::String, -1),
      Field<&R::WorkingDir>("WorkingDir", K::String, -1),
      Field<&R::RunOnceId>("RunOnceId", K::String, -1),
      Field<&R::StatusMsg>("StatusMsg", K::String, -1),
      Field<&R::Description>("Description", K::String, -1),
      Field<&R::Components>("Components", K::String, -1),
      Field<&R::Tasks>("Tasks", K::String, -1),
      Field<&R::Check>("Check", K::String, -1),
      Field<&R::MinVersion>("MinVersion", K::Version, 0),
      Field<&R::OnlyBelowVersion>("OnlyBelowVersion", K::Version, 10),
      Field<&R::ShowCmd>("ShowCmd", K::Int32, 20),
      Field<&R::Wait>("Wait", K::Enum8, 24, RunWaitNames),
      Field<&R::Options>("Options", K::Set8, 25, RunOptionNames),
  };
}();

// The description of a record type.
template <typename R>
constexpr const auto& LayoutOf() {
  // The choice is made at compile time and gives a reference to the table itself, so no copy is
  // made. The last branch has no test of its own: a new record type needs a branch before it, or
  // it would be given the run table.
  if constexpr (std::is_same_v<R, TSetupHeaderRec>)
    return SetupHeaderLayout;
  else if constexpr (std::is_same_v<R, TSetupFontRec>)
    return SetupFontLayout;
  else if constexpr (std::is_same_v<R, TTypeEntryRec>)
    return TypeEntryLayout;
  else if constexpr (std::is_same_v<R, TComponentEntryRec>)
    return ComponentEntryLayout;
  else if constexpr (std::is_same_v<R, TTaskEntryRec>)
    return TaskEntryLayout;
  else if constexpr (std::is_same_v<R, TDirEntryRec>)
    return DirEntryLayout;
  else if constexpr (std::is_same_v<R, TFileEntryRec>)
    return FileEntryLayout;
  else if constexpr (std::is_same_v<R, TFileLocationRec>)
    return FileLocationLayout;
  else if constexpr (std::is_same_v<R, TIconEntryRec>)
    return IconEntryLayout;
  else if constexpr (std::is_same_v<R, TIniEntryRec>)
    return IniEntryLayout;
  else if constexpr (std::is_same_v<R, TRegistryEntryRec>)
    return RegistryEntryLayout;
  else if constexpr (std::is_same_v<R, TDeleteEntryRec>)
    return DeleteEntryLayout;
  else
    return RunEntryLayout;
}

// Calls `f.template operator()<R>()` with the record type of `Kind`.
template <typename F>
decltype(auto) WithEntryRecord(TSetupEntryType Kind, F&& f) {
  // Turns a kind known only at run time into a record type known at compile time. `f` is
  // instantiated for every record type, and since the return type is deduced once, each
  // instantiation has to return the same type.
  switch (Kind) {
    case seType:
      return f.template operator()<TTypeEntryRec>();
    case seComponent:
      return f.template operator()<TComponentEntryRec>();
    case seTask:
      return f.template operator()<TTaskEntryRec>();
    case seDir:
      return f.template operator()<TDirEntryRec>();
    case seFile:
      return f.template operator()<TFileEntryRec>();
    case seFileLocation:
      return f.template operator()<TFileLocationRec>();
    case seIcon:
      return f.template operator()<TIconEntryRec>();
    case seIni:
      return f.template operator()<TIniEntryRec>();
    case seRegistry:
      return f.template operator()<TRegistryEntryRec>();
    // Install and uninstall deletes differ in the kind but not in the record, so `f` cannot tell
    // them apart by its type argument and has to look at the kind if it matters.
    case seInstallDelete:
    case seUninstallDelete:
      return f.template operator()<TDeleteEntryRec>();
    case seRun:
    case seUninstallRun:
      // Both run kinds leave the switch for the return below it, which also gives the function a
      // result for a value that is no entry kind.
      break;
  }
  return f.template operator()<TRunEntryRec>();
}

// String count and record size that a description gives.
template <typename Fields>
constexpr TEntryFormat FormatOf(const Fields& fields) {
  // Takes the size from the widths and not from the last position plus width; the two agree only
  // because LayoutIsSound holds for each table.
  int strings = 0, fixed = 0;
  for (const auto& f : fields) {
    if (f.Kind == TFieldKind::String)
      ++strings;
    else
      fixed += f.Width();
  }
  // Each string counts as four bytes whatever its length. For the font record that is 5 strings
  // and 4 * 5 + 24 = 44.
  return {strings, 4 * strings + fixed};
}

// A description is sound when its strings come first and its fixed fields
// follow in position order, each starting where the one before ended, and
// every set has no more elements than bits.
template <typename Fields>
constexpr bool LayoutIsSound(const Fields& fields) {
  // `next` is the position where the following fixed field has to start: the sum of the widths
  // seen so far.
  int next = 0;
  bool fixedSeen = false;
  for (const auto& f : fields) {
    if (f.Kind == TFieldKind::String) {
      // A string after a fixed field would break the storing order, and a string with a position
      // other than -1 would claim room in the fixed part.
      if (fixedSeen || f.Offset != -1) return false;
      continue;
    }
    fixedSeen = true;
    // One comparison catches gaps, overlaps and wrong order. In the type entry Options at 20 moves
    // `next` to 21, so Size passes at 21 and would fail at 24.
    if (f.Offset != next) return false;
    next += f.Width();
    const bool isSet =
        f.Kind == TFieldKind::Set8 || f.Kind == TFieldKind::Set16 || f.Kind == TFieldKind::Set32;
    // A Set8 has room for 8 names, a Set16 for 16 and a Set32 for 32; the header's options use all
    // 32, counting the unnamed first one.
    if (isSet && f.Elements.size() > static_cast<std::size_t>(8 * f.Width())) return false;
    // An enumeration without names could not be written as text, and a byte cannot hold an ordinal
    // above 255, hence at most 256 names.
    if (f.Kind == TFieldKind::Enum8 && (f.Elements.empty() || f.Elements.size() > 256))
      return false;
  }
  return true;
}

// A mistake in a position stops the build here and never reaches a file. The check covers
// positions and widths only: two fields of equal width entered at each other's place would still
// pass, so the order has to be compared with the format by hand. A new layout must be added to
// this list to be checked at all.
static_assert(LayoutIsSound(SetupHeaderLayout) && LayoutIsSound(SetupFontLayout) &&
              LayoutIsSound(TypeEntryLayout) && LayoutIsSound(ComponentEntryLayout) &&
              LayoutIsSound(TaskEntryLayout) && LayoutIsSound(DirEntryLayout) &&
              LayoutIsSound(FileEntryLayout) && LayoutIsSound(FileLocationLayout) &&
              LayoutIsSound(IconEntryLayout) && LayoutIsSound(IniEntryLayout) &&
              LayoutIsSound(RegistryEntryLayout) && LayoutIsSound(DeleteEntryLayout) &&
              LayoutIsSound(RunEntryLayout));

// Worked out by the compiler from the table, so the string count and size cannot drift away from
// the fields. Being an inline variable, it is the same object in every source file that includes
// this header.
template <typename R>
inline constexpr TEntryFormat RecordFormat = FormatOf(LayoutOf<R>());

// The format of each entry kind, by TSetupEntryType.
inline constexpr std::array<TEntryFormat, SetupEntryTypeCount> EntryFormats{{
    RecordFormat<TTypeEntryRec>,
    RecordFormat<TComponentEntryRec>,
    RecordFormat<TTaskEntryRec>,
    RecordFormat<TDirEntryRec>,
    RecordFormat<TFileEntryRec>,
    RecordFormat<TFileLocationRec>,
    RecordFormat<TIconEntryRec>,
    RecordFormat<TIniEntryRec>,
    RecordFormat<TRegistryEntryRec>,
    RecordFormat<TDeleteEntryRec>,
    RecordFormat<TDeleteEntryRec>,
    RecordFormat<TRunEntryRec>,
    RecordFormat<TRunEntryRec>,
}};
// The header and the font record are not entry kinds, so they have no place in EntryFormats and
// get a name of their own.
inline constexpr TEntryFormat SetupHeaderFormat = RecordFormat<TSetupHeaderRec>;
inline constexpr TEntryFormat SetupFontFormat = RecordFormat<TSetupFontRec>;

// The fixed part of `Record` as its file bytes; `Out` holds the format's
// FixedSize() bytes.
template <typename R>
void EncodeFixed(const R& Record, std::uint8_t* Out) {
  // The Version and ByteSet accessors serve both directions; here they only read.
  R& record = const_cast<R&>(Record);
  // Fields are placed by their Offset, not by a running position. As the tables tile the fixed
  // part without gaps, each output byte is written once and the buffer need not be cleared first.
  for (const auto& f : LayoutOf<R>()) {
    std::uint8_t* p = Out + f.Offset;
    switch (f.Kind) {
      // Strings have no place in the fixed part, and their position of -1 must not be written to.
      // The caller has to store them separately.
      case TFieldKind::String:
        break;
      case TFieldKind::Version: {
        const TSetupVersionData& v = f.Version(record);
        // The three members are written one by one, so neither padding in the structure nor the
        // machine's byte order reaches the file.
        const std::uint64_t parts[] = {v.WinVersion, v.NTVersion, v.NTServicePack};
        const int widths[] = {4, 4, 2};
        // Lowest byte first, with `p` running on across the members: a WinVersion of 0x01020304
        // becomes 04 03 02 01, and NTVersion follows at once.
        for (int i = 0; i < 3; ++i)
          for (int b = 0; b < widths[i]; ++b) *p++ = static_cast<std::uint8_t>(parts[i] >> (8 * b));
        break;
      }
      case TFieldKind::ByteSet256: {
        const std::bitset<256>& s = f.ByteSet(record);
        for (int byte = 0; byte < 32; ++byte) {
          std::uint8_t b = 0;
          // Byte value n goes to bit n % 8 of byte n / 8, so value 129 is bit 1 of byte 16.
          for (int bit = 0; bit < 8; ++bit) b |= (s[byte * 8 + bit] ? 1u : 0u) << bit;
          p[byte] = b;
        }
        break;
      }
      default: {
        // Covers every kind that has Get. Only the low Width() bytes are written: an Int32 of -2
        // comes as 0xFFFFFFFE and is stored as FE FF FF FF.
        const std::uint64_t v = f.Get(Record);
        for (int b = 0; b < f.Width(); ++b) p[b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }
}

// Fills the fixed fields of `Record` from the file bytes at `In`.
template <typename R>
void DecodeFixed(R& Record, const std::uint8_t* In) {
  // Puts `width` bytes together, lowest first: 2C 01 gives 0x2C + 0x01 * 256 = 300. Each byte is
  // widened to 64 bits before the shift, as shifting an int by 32 or more, which a FILETIME needs,
  // is undefined.
  auto load = [](const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int b = 0; b < width; ++b) v |= std::uint64_t{p[b]} << (8 * b);
    return v;
  };
  // No length is passed in, so the caller must make sure that `In` holds the whole fixed part.
  // String members keep whatever they held before the call.
  for (const auto& f : LayoutOf<R>()) {
    const std::uint8_t* p = In + f.Offset;
    switch (f.Kind) {
      case TFieldKind::String:
        break;
      case TFieldKind::Version: {
        TSetupVersionData& v = f.Version(Record);
        // The offsets 0, 4 and 8 mirror the widths 4, 4 and 2 used by EncodeFixed; the two must
        // change together.
        v.WinVersion = static_cast<std::uint32_t>(load(p, 4));
        v.NTVersion = static_cast<std::uint32_t>(load(p + 4, 4));
        v.NTServicePack = static_cast<std::uint16_t>(load(p + 8, 2));
        break;
      }
      case TFieldKind::ByteSet256: {
        std::bitset<256>& s = f.ByteSet(Record);
        // Every one of the 256 bits is assigned, clear ones included, so nothing of an earlier
        // value of the set remains.
        for (int byte = 0; byte < 32; ++byte)
          for (int bit = 0; bit < 8; ++bit) s[byte * 8 + bit] = (p[byte] >> bit) & 1;
        break;
      }
      default:
        // The value is taken over without a range check, so an enumeration may end up with an
        // ordinal that has no name. For signed members the cast inside Set restores the sign from
        // the bit pattern.
        f.Set(Record, load(p, f.Width()));
    }
  }
}

}  // namespace setup
