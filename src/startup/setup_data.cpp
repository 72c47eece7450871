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

// A block being read, and the size of its content, measured once when a
// large length or count first needs it: none may ask for more than the block
// holds, so a small file cannot make the reader allocate for what is not
// there (small requests are left to BlockRead, which fails at the block's end).
class TBlockIn {
 public:
  explicit TBlockIn(TSourceStream& Source)
      : source_(Source), start_(Source.Position()), reader_(BlockReadOpen(Source)) {}
  TBlockReadState& Reader() { return *reader_; }
  // Raises EZlibDataError(`Reason`) unless `Bytes` more bytes of content follow.
  void Need(std::int64_t Bytes, const char* Reason) {
    if (Bytes <= BlockUnmeasuredRequest) return;
    if (size_ < 0) size_ = BlockContentSize(source_, start_);
    if (Bytes > size_ - BlockReadTotal(*reader_)) throw EZlibDataError(Reason);
  }
  void Close() { BlockReadClose(*reader_); }

 private:
  TSourceStream& source_;
  std::int64_t start_;
  TBlockReader reader_;
  std::int64_t size_ = -1;
};

// Reads a string of the block: 32-bit length, then the bytes.
std::string ReadString(TBlockIn& in) {
  std::uint8_t lenBytes[4];
  BlockRead(in.Reader(), lenBytes, 4);
  const auto len = static_cast<std::int32_t>(
      std::uint32_t{lenBytes[0]} | std::uint32_t{lenBytes[1]} << 8 |
      std::uint32_t{lenBytes[2]} << 16 | std::uint32_t{lenBytes[3]} << 24);
  if (len < 0) throw EZlibDataError("negative string length");
  in.Need(len, "string beyond block");
  std::string s(static_cast<std::size_t>(len), '\0');
  BlockRead(in.Reader(), s.data(), s.size());
  return s;
}

// ReadEntry: the strings in field order, then the fixed part, as the
// record's description lays them out.
template <typename R>
void ReadEntry(TBlockIn& in, R& record) {
  for (const auto& f : LayoutOf<R>())
    if (f.Kind == TFieldKind::String) f.Text(record) = ReadString(in);
  std::array<std::uint8_t, RecordFormat<R>.FixedSize()> fixed;
  BlockRead(in.Reader(), fixed.data(), fixed.size());
  DecodeFixed(record, fixed.data());
}

// ReadWizardBitmap: the BMP bytes are kept; the window layer makes the picture.
std::string ReadWizardBitmap(TBlockIn& in) { return ReadString(in); }

std::unique_ptr<TSetupEntry> ReadKind(TBlockIn& in, TSetupEntryType kind) {
  return WithEntryRecord(kind, [&]<typename R>() -> std::unique_ptr<TSetupEntry> {
    auto e = std::make_unique<R>();
    ReadEntry(in, *e);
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
// block; checked before the first entry is read.
void NeedEntries(TBlockIn& in, std::span<const TSetupEntryType> Kinds) {
  std::int64_t need = 0;
  for (TSetupEntryType kind : Kinds) {
    const std::int64_t count = SetupHeader.EntryCount(kind);
    if (count > 0) need += count * EntryFormats[kind].RecordSize;
  }
  in.Need(need, "entry counts beyond block");
}

void ReadBlocks(TSourceStream& Source, const TSetupHeaderCheck& AfterHeader) {
  {
    TBlockIn in(Source);
    ReadEntry(in, SetupHeader);
    ReadEntry(in, SetupFonts);
    HasCode = !SetupHeader.CompiledCode.empty();
    NeedPassword = SetupHeader.Options.Has(shPassword);
    NeedsRestart = SetupHeader.Options.Has(shAlwaysRestart);
    if (AfterHeader) AfterHeader();
    WizardImage = ReadWizardBitmap(in);
    WizardSmallImage = ReadWizardBitmap(in);
    NeedEntries(in, Block1Kinds);
    for (TSetupEntryType kind : Block1Kinds) {
      for (std::int32_t i = 0; i < SetupHeader.EntryCount(kind); ++i) {
        std::unique_ptr<TSetupEntry> entry = ReadKind(in, kind);
        if (ForThisVersion(*entry)) EntryLists[kind].push_back(std::move(entry));
      }
    }
    in.Close();
  }
  TBlockIn in(Source);
  NeedEntries(in, std::span<const TSetupEntryType>(&Block2Kind, 1));
  for (std::int32_t i = 0; i < SetupHeader.FileLocationEntryCount; ++i)
    EntryLists[seFileLocation].push_back(ReadKind(in, seFileLocation));
  in.Close();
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
