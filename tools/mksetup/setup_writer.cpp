/*
 * Lays out a project's file data and serialises its messages and records, either as a folder of
 * files or as one loader file. Both writers first call LayOutFileData, which compresses the
 * payloads and stores their positions, sizes and the entry counts in the project itself;
 * BuildSetupData then encodes those values, so the reverse order would write stale ones.
 * Everything is assembled in memory as byte strings, and WriteFile puts the finished strings on
 * disk.
 */
#include "setup_writer.h"

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <system_error>

#include "block_writer.h"
#include "byte_writer.h"
#include "manifest_error.h"
#include "manifest_values.h"
#include "record_encoder.h"

namespace mksetup {

namespace fs = std::filesystem;
using namespace setup;

namespace {

constexpr char DiskSliceID[] = "idska32\x1A";
constexpr char ZlibDataID[] = "zlb\x1A";
// Eight ID bytes, then the slice's total size in four bytes, which LayOutFileData fills in last.
constexpr std::size_t SliceHeaderSize = 12;
constexpr char LoaderPrefix[] = "Kovo Setup loader data\r\n\x1A";
constexpr std::size_t LoaderPrefixSize = 64;

std::string Padded(const char* text, std::size_t size) {
  std::string s(text);
  // Cuts as well as pads, so the result has exactly `size` bytes.
  s.resize(size, '\0');
  return s;
}

std::uint32_t Crc(std::string_view s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so a failure of the last write, such as a full disk, is
  // caught by the test below.
  out.close();
  if (!out) throw TManifestError("cannot write " + path.string() + ": " + std::strerror(errno));
}

void PatchU32(std::string& s, std::size_t at, std::uint32_t v) {
  // Low byte first whatever the host's byte order: 17 becomes 11 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// True when `name` is "<base>-<digits>.bin", its letters in any case.
bool IsSliceName(const std::string& name, const std::string& base) {
  static const std::string kSuffix = ".bin";
  // The 2 stands for the hyphen and at least one digit: for base "SETUP" the shortest match,
  // "SETUP-1.bin", has 5 + 2 + 4 = 11 characters. The check also keeps the indexing below inside
  // the name.
  if (name.size() < base.size() + 2 + kSuffix.size()) return false;
  const auto same_at = [&](std::size_t at, const std::string& part) {
    for (std::size_t i = 0; i < part.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[at + i])) !=
          std::tolower(static_cast<unsigned char>(part[i])))
        return false;
    return true;
  };
  const std::size_t digits_end = name.size() - kSuffix.size();
  if (!same_at(0, base) || name[base.size()] != '-' || !same_at(digits_end, kSuffix)) return false;
  for (std::size_t i = base.size() + 1; i < digits_end; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Slices of this base name left by an earlier run would be mistaken for ours.
void RemoveOldSlices(const fs::path& dir, const std::string& base) {
  if (!fs::is_directory(dir)) return;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && IsSliceName(e.path().filename().string(), base))
      fs::remove(e.path());
}

}  // namespace

std::string SliceFileName(const std::string& BaseFilename, int Number) {
  return BaseFilename + "-" + std::to_string(Number) + ".bin";
}

std::string BuildMessagesFile(const TSetupProject& p) {
  TByteWriter lengths, texts;
  for (int i = 0; i < SetupMessageCount; ++i) {
    const std::string& t = p.Messages[i];
    // The stored length counts the closing zero byte, so a text of 32766 bytes gives 32767, the
    // largest length accepted.
    if (t.size() + 1 > 32767)
      throw TManifestError(std::string("message ") + SetupMessageNames[i] +
                           " is longer than 32766 bytes");
    lengths.U16(static_cast<std::uint32_t>(t.size() + 1));
    texts.Bytes(t);
    texts.U8(0);
  }
  // The constant covers what precedes the gap: the ID, six four-byte fields and the table of
  // two-byte lengths. The sum is made in 64 bits so that it can be compared with INT32_MAX before
  // it is narrowed.
  const std::int64_t total = 448 + std::int64_t{p.MessagesGapSize} + texts.Data().size();
  // A negative gap has to be refused here, because the cast to size_t further down would turn it
  // into a huge string length.
  if (p.MessagesGapSize < 0 || total > INT32_MAX) throw TManifestError("messages too large");
  TByteWriter content;
  content.Bytes(Padded(MessagesID, MessagesIDSize));
  content.I32(SetupMessageCount);
  content.I32(static_cast<std::int32_t>(total));
  content.I32(~static_cast<std::int32_t>(total));
  content.I32(p.MessagesGapSize);
  content.U32(Crc(lengths.Data()));
  content.U32(Crc(texts.Data()));
  content.Bytes(lengths.Data());
  content.Bytes(std::string(static_cast<std::size_t>(p.MessagesGapSize), '\0'));
  content.Bytes(texts.Data());
  return MakeBlock(content.Data(), p.Compression);
}

std::vector<std::string> LayOutFileData(TSetupProject& p, bool LoaderMode) {
  const int level = p.Compression < 0 ? 0 : p.Compression;
  std::vector<std::string> slices;
  auto newSlice = [&] {
    std::string s(DiskSliceID, 8);
    s.resize(SliceHeaderSize, '\0');
    slices.push_back(std::move(s));
  };
  // A single string without a slice header, so offsets start at 0 and the result has one element
  // even for a project without files.
  if (LoaderMode) slices.emplace_back();
  const bool sliced = !LoaderMode && p.DiskSliceSize > 0;
  // The least useful slice holds its 12-byte header, the 4 signature bytes and one byte of stream.
  // With a size of 12 the stream loop below would find no room in any new slice and never end.
  if (sliced && p.DiskSliceSize < static_cast<std::int64_t>(SliceHeaderSize + 5))
    throw TManifestError("DiskSliceSize must be at least 17");
  for (TFilePayload& f : p.Files) {
    const std::string z = ZlibCompress(f.Data, level);
    TFileLocationRec& loc = f.Location;
    loc.OriginalSize = static_cast<std::int32_t>(f.Data.size());
    // The stream alone; the four signature bytes written before it are not counted.
    loc.CompressedSize = static_cast<std::int32_t>(z.size());
    loc.Adler32 = static_cast<std::uint32_t>(adler32(adler32(0, Z_NULL, 0),
                                                     reinterpret_cast<const Bytef*>(f.Data.data()),
                                                     static_cast<uInt>(f.Data.size())));
    // Slices are opened on first need, so outside loader mode a project without files gets none.
    if (slices.empty()) newSlice();
    if (!sliced) {
      std::string& s = slices.back();
      loc.FirstSlice = loc.LastSlice = LoaderMode ? 0 : 1;
      // Points at the signature, not at the stream behind it.
      loc.StartOffset = static_cast<std::int32_t>(s.size());
      s += ZlibDataID;
      s += z;
      continue;
    }
    // The signature never straddles a slice; the stream may.
    auto room = [&] { return p.DiskSliceSize - static_cast<std::int64_t>(slices.back().size()); };
    // Five bytes are the signature and one byte of stream. With a slice size of 100 and 96 bytes
    // used, 4 remain, so the file starts in a new slice.
    if (room() < 5) newSlice();
    loc.FirstSlice = static_cast<std::int32_t>(slices.size());
    loc.StartOffset = static_cast<std::int32_t>(slices.back().size());
    slices.back() += ZlibDataID;
    std::string_view rest = z;
    // With a slice size of 100, a first stream of 200 bytes starts at offset 12: slice 1 takes 84
    // bytes after the signature, slice 2 takes 88 after its header and slice 3 the last 28, giving
    // FirstSlice 1 and LastSlice 3.
    for (;;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(room(), rest.size()));
      slices.back().append(rest.substr(0, n));
      rest.remove_prefix(n);
      // Tested before a new slice is opened, so a stream that exactly fills its slice leaves no
      // empty one behind.
      if (rest.empty()) break;
      newSlice();
    }
    loc.LastSlice = static_cast<std::int32_t>(slices.size());
  }
  // Only now are the sizes final, since a later file may still have been appended to a slice.
  if (!LoaderMode)
    for (std::string& s : slices) PatchU32(s, 8, static_cast<std::uint32_t>(s.size()));
  for (int kind = 0; kind < SetupEntryTypeCount; ++kind)
    p.Header.EntryCount(static_cast<TSetupEntryType>(kind)) =
        static_cast<std::int32_t>(p.Entries[kind].size());
  // Locations are kept in Files rather than in Entries, so their count is taken from there, after
  // the loop.
  p.Header.FileLocationEntryCount = static_cast<std::int32_t>(p.Files.size());
  return slices;
}

std::string BuildSetupData(const TSetupProject& p) {
  TByteWriter block1;
  block1.Bytes(EncodeHeader(p.Header));
  block1.Bytes(EncodeFonts(p.Fonts));
  block1.Str(p.WizardImage);
  block1.Str(p.WizardSmallImage);
  for (int kind = 0; kind < SetupEntryTypeCount; ++kind) {
    if (kind == seFileLocation) continue;
    for (const auto& e : p.Entries[kind])
      block1.Bytes(EncodeEntry(static_cast<TSetupEntryType>(kind), *e));
  }
  TByteWriter block2;
  for (const TFilePayload& f : p.Files) block2.Bytes(EncodeEntry(seFileLocation, f.Location));
  return Padded(SetupID, SetupIDSize) + MakeBlock(block1.Data(), p.Compression) +
         MakeBlock(block2.Data(), p.Compression);
}

fs::path WriteSetupFolder(TSetupProject& p, const fs::path& OutDir, const fs::path& SetupProgram) {
  // The name goes into the slice paths and selects the old slices to remove, so it is checked
  // before any file is created or deleted.
  if (!IsPlainFileName(p.Header.BaseFilename))
    throw TManifestError("BaseFilename \"" + p.Header.BaseFilename + "\" is not a plain file name");
  // Done before the output folder is touched, so an error in the layout leaves the files of an
  // earlier run in place.
  const std::vector<std::string> slices = LayOutFileData(p, false);
  const bool disks = p.DiskSliceSize > 0 && p.SlicesPerDisk > 0;
  auto diskDir = [&](int disk) { return OutDir / ("DISK" + std::to_string(disk)); };
  const fs::path setupDir = disks ? diskDir(1) : OutDir;
  std::error_code ec;
  fs::create_directories(setupDir, ec);
  if (ec) throw TManifestError("cannot create " + setupDir.string() + ": " + ec.message());
  RemoveOldSlices(OutDir, p.Header.BaseFilename);
  // Looked at even when this run uses no disks, as an earlier run may have used them, or used
  // more.
  for (int disk = 1; fs::is_directory(diskDir(disk)); ++disk)
    RemoveOldSlices(diskDir(disk), p.Header.BaseFilename);
  WriteFile(setupDir / "SETUP.MSG", BuildMessagesFile(p));
  WriteFile(setupDir / "SETUP.0", BuildSetupData(p));
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    // Slice numbers and disk numbers both count from 1: with 3 slices per disk, slice 3 gives 2 /
    // 3 + 1 = 1 and slice 4 gives 3 / 3 + 1 = 2.
    fs::path dir = disks ? diskDir((number - 1) / p.SlicesPerDisk + 1) : OutDir;
    fs::create_directories(dir, ec);
    if (ec) throw TManifestError("cannot create " + dir.string() + ": " + ec.message());
    WriteFile(dir / SliceFileName(p.Header.BaseFilename, number), slices[i]);
  }
  if (!SetupProgram.empty()) {
    fs::copy_file(SetupProgram, setupDir / "Setup", fs::copy_options::overwrite_existing, ec);
    if (ec)
      throw TManifestError("cannot copy the Setup program " + SetupProgram.string() + ": " +
                           ec.message());
  }
  return setupDir;
}

TLoaderOffsets WriteLoaderFile(TSetupProject& p, const fs::path& File) {
  const std::vector<std::string> data = LayOutFileData(p, true);
  TLoaderOffsets off;
  std::string out = Padded(LoaderPrefix, LoaderPrefixSize);
  off.Messages = static_cast<std::uint32_t>(out.size());
  out += BuildMessagesFile(p);
  off.SetupData = static_cast<std::uint32_t>(out.size());
  out += BuildSetupData(p);
  // The base for each location's StartOffset: a file's signature stands at FileData + StartOffset
  // in the loader file.
  off.FileData = static_cast<std::uint32_t>(out.size());
  if (!data.empty()) out += data.front();
  if (File.has_parent_path()) fs::create_directories(File.parent_path());
  WriteFile(File, out);
  return off;
}

}  // namespace mksetup
