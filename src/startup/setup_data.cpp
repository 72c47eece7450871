#include "startup/setup_data.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/files.h"
#include "startup/block_stream.h"
#include "startup/messages.h"
#include "startup/setup_records.h"
#include "startup/source_stream_file.h"
#include "startup/version_checks.h"
#include "startup/zlib_errors.h"

namespace setup {

bool HasCode = false;
bool NeedPassword = false;
bool NeedsRestart = false;

namespace {

// A cursor over one record's packed fixed part, read in field order.
class TFixedReader {
 public:
  explicit TFixedReader(const std::vector<std::uint8_t>& Bytes) : bytes_(Bytes) {}
  std::uint8_t U8() { return bytes_.at(pos_++); }
  std::uint16_t U16() {
    std::uint16_t lo = U8();
    return static_cast<std::uint16_t>(lo | U8() << 8);
  }
  std::uint32_t U32() {
    std::uint32_t lo = U16();
    return lo | std::uint32_t{U16()} << 16;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  TSetupVersionData Version() {
    TSetupVersionData v;
    v.WinVersion = U32();
    v.NTVersion = U32();
    v.NTServicePack = U16();
    return v;
  }
  template <typename E>
  E Enum() {
    return static_cast<E>(U8());
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

// Reads a string of the block: 32-bit length, then the bytes. The text is read
// in pieces so a damaged length fails on the block's end instead of allocating.
std::string ReadString(TBlockReadState& r) {
  std::uint8_t lenBytes[4];
  BlockRead(r, lenBytes, 4);
  const auto len = static_cast<std::int32_t>(
      std::uint32_t{lenBytes[0]} | std::uint32_t{lenBytes[1]} << 8 |
      std::uint32_t{lenBytes[2]} << 16 | std::uint32_t{lenBytes[3]} << 24);
  if (len < 0) throw EZlibDataError("negative string length");
  std::string s;
  constexpr std::size_t Piece = 8192;
  while (s.size() < static_cast<std::size_t>(len)) {
    std::size_t n = std::min(Piece, static_cast<std::size_t>(len) - s.size());
    s.resize(s.size() + n);
    BlockRead(r, s.data() + s.size() - n, n);
  }
  return s;
}

// ReadEntry: the strings in field order, then the fixed part.
template <std::size_t N>
std::vector<std::uint8_t> ReadEntry(TBlockReadState& r, const std::array<std::string*, N>& strings,
                                    TEntryFormat format) {
  static_assert(N <= 21);
  for (std::string* s : strings) *s = ReadString(r);
  std::vector<std::uint8_t> fixed(static_cast<std::size_t>(format.FixedSize()));
  BlockRead(r, fixed.data(), fixed.size());
  return fixed;
}

void ReadHeader(TBlockReadState& r, TSetupHeaderRec& h) {
  auto fixed = ReadEntry<21>(r,
                             {&h.AppName,
                              &h.AppVerName,
                              &h.AppId,
                              &h.AppFooterText,
                              &h.AppPublisher,
                              &h.AppPublisherURL,
                              &h.AppSupportURL,
                              &h.AppUpdatesURL,
                              &h.AppVersion,
                              &h.DefaultDirName,
                              &h.DefaultGroupName,
                              &h.UninstallIconName,
                              &h.BaseFilename,
                              &h.LicenseText,
                              &h.InfoBeforeText,
                              &h.InfoAfterText,
                              &h.UninstallFilesDir,
                              &h.UninstallDisplayName,
                              &h.UninstallDisplayIcon,
                              &h.AppMutex,
                              &h.CompiledCode},
                             SetupHeaderFormat);
  TFixedReader f(fixed);
  for (int byte = 0; byte < 32; ++byte) {
    std::uint8_t b = f.U8();
    for (int bit = 0; bit < 8; ++bit) h.LeadBytes[byte * 8 + bit] = (b >> bit) & 1;
  }
  for (int kind = 0; kind < SetupEntryTypeCount; ++kind)
    h.EntryCount(static_cast<TSetupEntryType>(kind)) = f.I32();
  h.MinVersion = f.Version();
  h.OnlyBelowVersion = f.Version();
  h.BackColor = f.I32();
  h.BackColor2 = f.I32();
  h.WizardImageBackColor = f.I32();
  h.WizardSmallImageBackColor = f.I32();
  h.PasswordCRC = f.U32();
  h.ExtraDiskSpaceRequired = f.I32();
  h.InstallMode = f.Enum<TSetupInstallMode>();
  h.UninstallLogMode = f.Enum<TSetupUninstallLogMode>();
  h.UninstallFlagMode = f.U8();
  h.DirExistsWarning = f.Enum<TSetupDirExistsWarning>();
  h.Options = TSetupHeaderOptions(f.U32());
}

void ReadFonts(TBlockReadState& r, TSetupFontRec& s) {
  auto fixed = ReadEntry<5>(r,
                            {&s.UnusedFontString, &s.DialogFontName, &s.TitleFontName,
                             &s.WelcomeFontName, &s.FooterFontName},
                            SetupFontFormat);
  TFixedReader f(fixed);
  s.UnusedFontValue = f.I32();
  s.DialogFontSize = f.I32();
  s.DialogFontBaseHeight = f.I32();
  s.TitleFontSize = f.I32();
  s.WelcomeFontSize = f.I32();
  s.FooterFontSize = f.I32();
}

// ReadWizardBitmap: the BMP bytes are kept; the window layer makes the picture.
std::string ReadWizardBitmap(TBlockReadState& r) { return ReadString(r); }

template <typename E>
TOptionSet<E> Set8(TFixedReader& f) {
  return TOptionSet<E>(f.U8());
}
template <typename E>
TOptionSet<E> Set16(TFixedReader& f) {
  return TOptionSet<E>(f.U16());
}

std::unique_ptr<TSetupEntry> ReadKind(TBlockReadState& r, TSetupEntryType kind) {
  const TEntryFormat format = EntryFormats[kind];
  switch (kind) {
    case seType: {
      auto e = std::make_unique<TTypeEntryRec>();
      auto fixed = ReadEntry<3>(r, {&e->Name, &e->Description, &e->Check}, format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->Options = Set8<TSetupTypeOption>(f);
      e->Size = f.I32();
      return e;
    }
    case seComponent: {
      auto e = std::make_unique<TComponentEntryRec>();
      auto fixed = ReadEntry<4>(r, {&e->Name, &e->Description, &e->Types, &e->Check}, format);
      TFixedReader f(fixed);
      e->ExtraDiskSpaceRequired = f.I32();
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->Options = Set8<TSetupComponentOption>(f);
      e->Size = f.I32();
      return e;
    }
    case seTask: {
      auto e = std::make_unique<TTaskEntryRec>();
      auto fixed = ReadEntry<5>(
          r, {&e->Name, &e->Description, &e->GroupDescription, &e->Components, &e->Check}, format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->Options = Set8<TSetupTaskOption>(f);
      return e;
    }
    case seDir: {
      auto e = std::make_unique<TDirEntryRec>();
      auto fixed = ReadEntry<4>(r, {&e->DirName, &e->Components, &e->Tasks, &e->Check}, format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->Options = Set8<TSetupDirOption>(f);
      return e;
    }
    case seFile: {
      auto e = std::make_unique<TFileEntryRec>();
      auto fixed = ReadEntry<6>(
          r, {&e->SourceFilename, &e->DestName, &e->FontName, &e->Components, &e->Tasks, &e->Check},
          format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->LocationEntry = f.I32();
      e->Attribs = f.I32();
      e->ExternalSize = f.I32();
      e->CopyMode = f.Enum<TSetupFileCopyMode>();
      e->Options = Set16<TSetupFileOption>(f);
      e->FileType = f.Enum<TSetupFileType>();
      return e;
    }
    case seFileLocation: {
      auto e = std::make_unique<TFileLocationRec>();
      std::vector<std::uint8_t> fixed(static_cast<std::size_t>(format.FixedSize()));
      BlockRead(r, fixed.data(), fixed.size());
      TFixedReader f(fixed);
      e->FirstSlice = f.I32();
      e->LastSlice = f.I32();
      e->StartOffset = f.I32();
      e->OriginalSize = f.I32();
      e->CompressedSize = f.I32();
      e->Adler32 = f.U32();
      e->TimeStamp.dwLowDateTime = f.U32();
      e->TimeStamp.dwHighDateTime = f.U32();
      e->FileVersionMS = f.U32();
      e->FileVersionLS = f.U32();
      e->Flags = Set8<TSetupFileLocationFlag>(f);
      return e;
    }
    case seIcon: {
      auto e = std::make_unique<TIconEntryRec>();
      auto fixed =
          ReadEntry<9>(r,
                       {&e->IconName, &e->Filename, &e->Parameters, &e->WorkingDir,
                        &e->IconFilename, &e->Comment, &e->Components, &e->Tasks, &e->Check},
                       format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->IconIndex = f.I32();
      e->ShowCmd = f.I32();
      e->CloseOnExit = f.Enum<TSetupIconCloseOnExit>();
      e->Options = Set8<TSetupIconOption>(f);
      return e;
    }
    case seIni: {
      auto e = std::make_unique<TIniEntryRec>();
      auto fixed = ReadEntry<7>(
          r,
          {&e->Filename, &e->Section, &e->Entry, &e->Value, &e->Components, &e->Tasks, &e->Check},
          format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->Options = Set8<TSetupIniOption>(f);
      return e;
    }
    case seRegistry: {
      auto e = std::make_unique<TRegistryEntryRec>();
      auto fixed = ReadEntry<6>(
          r, {&e->Subkey, &e->ValueName, &e->ValueData, &e->Components, &e->Tasks, &e->Check},
          format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->RootKey = f.U32();
      e->Typ = f.Enum<TSetupRegistryValueType>();
      e->Options = Set16<TSetupRegistryOption>(f);
      return e;
    }
    case seInstallDelete:
    case seUninstallDelete: {
      auto e = std::make_unique<TDeleteEntryRec>();
      auto fixed = ReadEntry<4>(r, {&e->Name, &e->Components, &e->Tasks, &e->Check}, format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->DeleteType = f.Enum<TSetupDeleteType>();
      return e;
    }
    case seRun:
    case seUninstallRun: {
      auto e = std::make_unique<TRunEntryRec>();
      auto fixed =
          ReadEntry<9>(r,
                       {&e->Filename, &e->Parameters, &e->WorkingDir, &e->RunOnceId, &e->StatusMsg,
                        &e->Description, &e->Components, &e->Tasks, &e->Check},
                       format);
      TFixedReader f(fixed);
      e->MinVersion = f.Version();
      e->OnlyBelowVersion = f.Version();
      e->ShowCmd = f.I32();
      e->Wait = f.Enum<TSetupRunWait>();
      e->Options = Set8<TSetupRunOption>(f);
      return e;
    }
  }
  throw EZlibDataError("unknown entry kind");
}

// The version pair of an entry that has one.
template <typename T>
bool TryVersions(const TSetupEntry& e, TSetupVersionData& min, TSetupVersionData& below) {
  if (auto* t = dynamic_cast<const T*>(&e)) {
    min = t->MinVersion;
    below = t->OnlyBelowVersion;
    return true;
  }
  return false;
}

bool ForThisVersion(const TSetupEntry& e) {
  TSetupVersionData min, below;
  if (!(TryVersions<TTypeEntryRec>(e, min, below) ||
        TryVersions<TComponentEntryRec>(e, min, below) ||
        TryVersions<TTaskEntryRec>(e, min, below) || TryVersions<TDirEntryRec>(e, min, below) ||
        TryVersions<TFileEntryRec>(e, min, below) || TryVersions<TIconEntryRec>(e, min, below) ||
        TryVersions<TIniEntryRec>(e, min, below) || TryVersions<TRegistryEntryRec>(e, min, below) ||
        TryVersions<TDeleteEntryRec>(e, min, below) || TryVersions<TRunEntryRec>(e, min, below)))
    return true;
  return InstallOnThisVersion(min, below) == irInstall;
}

constexpr TSetupEntryType Block2Kind = seFileLocation;
constexpr TSetupEntryType Block1Kinds[] = {
    seType,          seComponent,       seTask, seDir,          seFile, seIcon, seIni, seRegistry,
    seInstallDelete, seUninstallDelete, seRun,  seUninstallRun,
};

// Every entry needs at least its string lengths and its fixed part in the
// block, so counts that the content cannot hold are damage. Checked before
// the first entry is read: a small file whose header asks for millions of
// entries is refused without allocating for them.
void CheckCountsFit(TSourceStream& Source, std::int64_t BlockStart, std::int64_t ContentRead,
                    std::span<const TSetupEntryType> Kinds) {
  std::int64_t need = ContentRead;
  for (TSetupEntryType kind : Kinds) {
    const std::int64_t count = SetupHeader.EntryCount(kind);
    if (count > 0) need += count * EntryFormats[kind].RecordSize;
  }
  if (!BlockHoldsAtLeast(Source, BlockStart, need))
    throw EZlibDataError("entry counts beyond block");
}

void ReadBlocks(TSourceStream& Source, const TSetupHeaderCheck& AfterHeader) {
  {
    const std::int64_t start = Source.Position();
    TBlockReader reader = BlockReadOpen(Source);
    ReadHeader(*reader, SetupHeader);
    ReadFonts(*reader, SetupFonts);
    HasCode = !SetupHeader.CompiledCode.empty();
    NeedPassword = SetupHeader.Options.Has(shPassword);
    NeedsRestart = SetupHeader.Options.Has(shAlwaysRestart);
    if (AfterHeader) AfterHeader();
    WizardImage = ReadWizardBitmap(*reader);
    WizardSmallImage = ReadWizardBitmap(*reader);
    CheckCountsFit(Source, start, BlockReadTotal(*reader), Block1Kinds);
    for (TSetupEntryType kind : Block1Kinds) {
      for (std::int32_t i = 0; i < SetupHeader.EntryCount(kind); ++i) {
        std::unique_ptr<TSetupEntry> entry = ReadKind(*reader, kind);
        if (ForThisVersion(*entry)) EntryLists[kind].push_back(std::move(entry));
      }
    }
    BlockReadClose(*reader);
  }
  CheckCountsFit(Source, Source.Position(), 0, std::span<const TSetupEntryType>(&Block2Kind, 1));
  TBlockReader reader = BlockReadOpen(Source);
  for (std::int32_t i = 0; i < SetupHeader.FileLocationEntryCount; ++i)
    EntryLists[seFileLocation].push_back(ReadKind(*reader, seFileLocation));
  BlockReadClose(*reader);
}

}  // namespace

void LoadSetupDataFrom(TSourceStream& Source, const TSetupHeaderCheck& AfterHeader) {
  FreeEntryLists();
  SetupHeader = {};
  SetupFonts = {};
  char id[SetupIDSize] = {};
  std::memcpy(id, SetupID, sizeof SetupID);
  char got[SetupIDSize];
  if (!Source.ReadFull(got, SetupIDSize))
    throw Exception(SystemErrorText(platform::ERROR_HANDLE_EOF));
  if (std::memcmp(got, id, SetupIDSize) != 0)
    throw ESetupDataRefusal(SetupMessages[msgSetupFileCorruptOrWrongVer], "setup id mismatch");
  try {
    ReadBlocks(Source, AfterHeader);
  } catch (const EZlibDataError& e) {
    throw ESetupDataRefusal(SetupMessages[msgSetupFileCorrupt], e.Reason());
  }
}

void LoadSetupData(const std::string& Filename, std::uint32_t Offset, bool LoaderMode,
                   const TSetupHeaderCheck& AfterHeader) {
  if (!LoaderMode) {
    const platform::DWORD attr = platform::GetFileAttributesA(Filename.c_str());
    if (attr == platform::INVALID_FILE_ATTRIBUTES || (attr & platform::FILE_ATTRIBUTE_DIRECTORY))
      throw ESetupDataRefusal(FmtSetupMessage1(msgSetupFileMissing, "SETUP.0"));
  }
  TFileSourceStream file(Filename, platform::FILE_SHARE_READ);
  file.Seek(Offset);
  LoadSetupDataFrom(file, AfterHeader);
}

}  // namespace setup
