#include "startup/setup_data.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/files.h"
#include "startup/block_stream.h"
#include "startup/messages.h"
#include "startup/record_layout.h"
#include "startup/setup_records.h"
#include "startup/source_stream_file.h"
#include "startup/version_checks.h"
#include "startup/zlib_errors.h"

namespace setup {

bool HasCode = false;
bool NeedPassword = false;
bool NeedsRestart = false;

namespace {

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

// ReadEntry: the strings in field order, then the fixed part, as the
// record's description lays them out.
template <typename R>
void ReadEntry(TBlockReadState& r, R& record) {
  for (const auto& f : LayoutOf<R>())
    if (f.Kind == TFieldKind::String) f.Text(record) = ReadString(r);
  std::array<std::uint8_t, RecordFormat<R>.FixedSize()> fixed;
  BlockRead(r, fixed.data(), fixed.size());
  DecodeFixed(record, fixed.data());
}

// ReadWizardBitmap: the BMP bytes are kept; the window layer makes the picture.
std::string ReadWizardBitmap(TBlockReadState& r) { return ReadString(r); }

std::unique_ptr<TSetupEntry> ReadKind(TBlockReadState& r, TSetupEntryType kind) {
  return WithEntryRecord(kind, [&]<typename R>() -> std::unique_ptr<TSetupEntry> {
    auto e = std::make_unique<R>();
    ReadEntry(r, *e);
    return e;
  });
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
    ReadEntry(*reader, SetupHeader);
    ReadEntry(*reader, SetupFonts);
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
