/*
 * Builds SETUP.0 images with the writer, loads them with the reader and checks that both agree or
 * that damage is refused. FullProject reads a manifest, SetupData turns it into bytes, and
 * LoadFrom feeds those through a memory stream into the global header, fonts, pictures and entry
 * lists. ExpectSameEntries then encodes the loaded globals and the project again and compares the
 * results. Loading drops entries by the running Windows version, so a test sets the version
 * globals before it loads. The damage cases patch bytes of a stored image and compare the
 * exception's text and reason.
 */
#include "startup/setup_data.h"

#include <gtest/gtest.h>

#include <functional>

#include "block_stream_fixtures.h"
#include "manifest.h"
#include "record_encoder.h"
#include "setup_writer.h"
#include "startup/messages.h"
#include "startup/version_checks.h"
#include "startup/zlib_errors.h"
#include "temp_machine.h"

namespace {

using namespace kovo_test;
using namespace setup;

const std::filesystem::path Here = std::filesystem::path(KOVO_SOURCE_DIR) / "tests" / "startup";

mksetup::TSetupProject FullProject() {
  return mksetup::LoadManifest(Here / "setup_data_full.json");
}

// SETUP.0 of a project (its locations laid out as in a folder of slices).
std::string SetupData(mksetup::TSetupProject& p) {
  mksetup::LayOutFileData(p, false);
  return mksetup::BuildSetupData(p);
}

void LoadFrom(const std::string& bytes, const TSetupHeaderCheck& check = {}) {
  TMemorySourceStream src(Bytes(bytes));
  LoadSetupDataFrom(src, check);
}

// Pretends the running Windows is NT 4.0 service pack 6.
void OnNT4() {
  IsNT = true;
  // The major version sits in the top byte, the minor in the next and the build in the low 16
  // bits: 4, 0 and 1381. The service pack below is packed the same way, with its major number in
  // the high byte.
  WindowsVersion = 0x04000000u | 1381;
  NTServicePackLevel = 0x0600;
}

// Compares every field through the writer's encoding of both records.
void ExpectSameEntries(const mksetup::TSetupProject& p) {
  EXPECT_EQ(mksetup::EncodeHeader(SetupHeader), mksetup::EncodeHeader(p.Header));
  EXPECT_EQ(mksetup::EncodeFonts(SetupFonts), mksetup::EncodeFonts(p.Fonts));
  EXPECT_EQ(WizardImage, p.WizardImage);
  EXPECT_EQ(WizardSmallImage, p.WizardSmallImage);
  for (int k = 0; k < SetupEntryTypeCount; ++k) {
    const auto kind = static_cast<TSetupEntryType>(k);
    // File locations are kept in p.Files beside their files, not in p.Entries, so this kind takes
    // both its count and its records from there.
    const std::size_t expected = kind == seFileLocation ? p.Files.size() : p.Entries[k].size();
    // A fatal check, because the loop below would index past the end of a shorter loaded list.
    ASSERT_EQ(EntryLists[k].size(), expected) << "kind " << k;
    for (std::size_t i = 0; i < expected; ++i) {
      // The cast gives both branches the same base type, so want refers to the project's own
      // record and not to a copy.
      const TSetupEntry& want = kind == seFileLocation
                                    ? static_cast<const TSetupEntry&>(p.Files[i].Location)
                                    : *p.Entries[k][i];
      EXPECT_EQ(mksetup::EncodeEntry(kind, *EntryLists[k][i]), mksetup::EncodeEntry(kind, want))
          << "kind " << k << " entry " << i;
    }
  }
}

TEST(SetupData, LoadsEveryFieldTheWriterWrote) {
  OnNT4();
  // Level 9 gives compressed blocks and -1 stored ones; the loaded result must not depend on which
  // was used.
  for (int compression : {9, -1}) {
    mksetup::TSetupProject p = FullProject();
    p.Compression = compression;
    LoadFrom(SetupData(p));
    ExpectSameEntries(p);
    EXPECT_TRUE(HasCode);
    EXPECT_TRUE(NeedPassword);
    EXPECT_FALSE(NeedsRestart);
    EXPECT_TRUE(SetupHeader.LeadBytes[130]);
    EXPECT_EQ(EntryAt<TFileEntryRec>(seFile, 2).LocationEntry, 0);  // shares the first file's data
    EXPECT_EQ(EntryAt<TRegistryEntryRec>(seRegistry, 1).RootKey, 0x80000002u);
  }
}

TEST(SetupData, DropsEntriesByTheirVersionsKeepingFileOrder) {
  mksetup::TSetupProject p = FullProject();
  p.Entries[seDir].clear();
  // The fields are the non-NT version, the NT version and the NT service pack. A zero minimum
  // rules that platform out, while a zero upper limit means no limit.
  const TSetupVersionData any{0x04000000u, 0x04000000u, 0};
  // On NT 4.0 SP6, not_on_nt has no NT minimum, nt_too_high needs less than 4.0, and needs_sp7
  // asks for 0x0700 against 0x0600, so first and last remain. On Windows 4.10 only needs_sp7 goes,
  // as its non-NT minimum is zero.
  struct {
    const char* name;
    TSetupVersionData min, below;
  } dirs[] = {
      {"first", any, {}},
      {"not_on_nt", {0x04000000u, 0, 0}, {}},
      {"nt_too_high", any, {0, 0x04000000u, 0}},
      {"needs_sp7", {0, 0x04000000u, 0x0700}, {}},
      {"last", any, {0, 0x05000000u, 0}},
  };
  for (const auto& d : dirs) {
    auto& e = p.Add<TDirEntryRec>(seDir);
    e.DirName = d.name;
    e.MinVersion = d.min;
    e.OnlyBelowVersion = d.below;
  }
  const std::string bytes = SetupData(p);
  OnNT4();
  LoadFrom(bytes);
  // The header keeps the count as written, 5, though just two entries survive. Code that walks the
  // loaded entries must use the list's size.
  EXPECT_EQ(SetupHeader.DirEntryCount, 5);
  ASSERT_EQ(EntryLists[seDir].size(), 2u);
  EXPECT_EQ(EntryAt<TDirEntryRec>(seDir, 0).DirName, "first");
  EXPECT_EQ(EntryAt<TDirEntryRec>(seDir, 1).DirName, "last");
  // The entries after the dropped ones are read from the right place.
  EXPECT_EQ(EntryLists[seFile].size(), p.Entries[seFile].size());
  // The same bytes are loaded again as Windows 4.10.1998. The list then holds 4 entries and not 2
  // + 4, since a load replaces the earlier lists.
  IsNT = false;
  WindowsVersion = 0x040A0000u | 1998;
  LoadFrom(bytes);
  ASSERT_EQ(EntryLists[seDir].size(), 4u);
  EXPECT_EQ(EntryAt<TDirEntryRec>(seDir, 1).DirName, "not_on_nt");
}

TEST(SetupData, ReadsFileLocationsNoEntryRefersTo) {
  OnNT4();
  mksetup::TSetupProject p = FullProject();
  // Without file entries nothing points at the two locations, but they are still read, so location
  // indexes keep their meaning.
  p.Entries[seFile].clear();
  LoadFrom(SetupData(p));
  EXPECT_TRUE(EntryLists[seFile].empty());
  ASSERT_EQ(EntryLists[seFileLocation].size(), 2u);
  EXPECT_EQ(EntryAt<TFileLocationRec>(seFileLocation, 1).OriginalSize, 9000);
}

TEST(SetupData, StoredBlockOfExactlyN4096Bytes) {
  OnNT4();
  mksetup::TSetupProject p = FullProject();
  p.Compression = -1;
  std::string bytes = SetupData(p);
  // Block 1 starts after the 64-byte id, and its stored size is the 32-bit number at offset 8 of
  // its header.
  const std::uint32_t stored = LoadU32(bytes, 64 + 8);
  // Pads the content to a multiple of the 4096-byte chunk. With 5000 bytes stored, 5000 % 4096 is
  // 904, so 8192 - 904 = 7288 characters are added and 12288 bytes make three full chunks.
  p.Header.AppFooterText.append(2 * 4096 - stored % 4096, 'f');
  // Calls the builder directly because the first SetupData call has already laid out the file
  // locations.
  bytes = mksetup::BuildSetupData(p);
  // Guards the premise: the last chunk must be exactly full, so that the reader is tested on not
  // expecting a further, empty one.
  ASSERT_EQ(LoadU32(bytes, 64 + 8) % 4096, 0u);
  LoadFrom(bytes);
  ExpectSameEntries(p);
}

TEST(SetupData, HeaderCheckRunsBeforeThePicturesAndMayStop) {
  OnNT4();
  mksetup::TSetupProject p = FullProject();
  const std::string bytes = SetupData(p);
  bool called = false;
  // The callback sees the header, the fonts and the password flag already set, but no pictures
  // yet. A check can thus refuse the setup before the rest is read.
  LoadFrom(bytes, [&] {
    called = true;
    EXPECT_EQ(SetupHeader.AppName, "Full App");
    EXPECT_EQ(SetupFonts.TitleFontSize, -30);
    EXPECT_TRUE(WizardImage.empty());
    EXPECT_TRUE(NeedPassword);
  });
  EXPECT_TRUE(called);
  // The exception thrown by the check reaches the caller with its type unchanged.
  EXPECT_THROW(LoadFrom(bytes, [] { throw EAbort(); }), EAbort);
  // The successful load above filled this list, so finding it empty shows that the old entries
  // were gone before the check threw.
  EXPECT_TRUE(EntryLists[seFile].empty());
}

// The content of a stored block at `at` (chunk CRCs removed).
std::string StoredContent(const std::string& file, std::size_t at) {
  const std::uint32_t size = LoadU32(file, at + 8);
  std::string out;
  // Each chunk is a 4-byte CRC and up to 4096 bytes of content. For a size of 5000 the first pass
  // copies 4096 bytes from at + 16 and the second the remaining 904 from at + 4116.
  for (std::size_t pos = at + 12; out.size() < size; pos += 4 + 4096)
    out += file.substr(pos + 4, std::min<std::size_t>(4096, size - out.size()));
  return out;
}

// The damage cases start from stored blocks, because there a header string or count has a fixed
// place in the file that can be patched.
std::string StoredFull() {
  mksetup::TSetupProject p = FullProject();
  p.Compression = -1;
  return SetupData(p);
}

std::string Block1Cut() {
  // Block 1 as a zlib stream that ends too early, correctly framed.
  const std::string file = StoredFull();
  std::string z = mksetup::ZlibCompress(StoredContent(file, 64), 9);
  // Half of the compressed stream is dropped before framing, so the sizes and CRCs describe the
  // shortened stream and the fault first shows while inflating.
  z.resize(z.size() / 2);
  std::string block(12, '\0');
  // Offset 4 holds the compressed length; the stored size at offset 8 stays zero, which marks the
  // block as compressed.
  StoreU32(block, 4, static_cast<std::uint32_t>(z.size()));
  for (std::size_t pos = 0; pos < z.size(); pos += 4096)
    block += std::string(4, '\0') + z.substr(pos, 4096);
  // RefixBlock replaces the zero CRC fields written above. Block 2 is left out, as loading has to
  // stop in block 1.
  return file.substr(0, 64) + RefixBlock(block);
}

// Block 1 compressed, its first string 2,000,000,000 bytes long but the
// block's content only megabytes of zeros: refused before the string is
// allocated.
std::string HugeStringOverZeros() {
  const std::string file = StoredFull();
  std::string c = StoredContent(file, 64);
  const std::size_t n = c.size();
  // The length of block 1 in the file: header, content and one CRC per chunk, rounded up. For n =
  // 5000 that is 12 + 5000 + 4 * 2 = 5020. It locates block 2, which is appended unchanged.
  const std::size_t block1 = 12 + n + 4 * ((n + 4095) / 4096);
  // The content begins with the first header string, whose length is the 32-bit number at offset
  // 0.
  StoreU32(c, 0, 2000000000u);
  c.resize(n + (8u << 20), '\0');
  return file.substr(0, 64) + mksetup::MakeBlock(c, 9) + file.substr(64 + block1);
}

// One row of the damage table. The bytes come from a function, so the manifest is loaded and the
// image built when the case runs and not while the tests are being registered.
struct BadSetup {
  const char* name;
  std::function<std::string()> bytes;
  bool refusal;  // else the error's own text
  std::string text;
  const char* reason;  // the check the case aims at
};

class SetupDataDamage : public testing::TestWithParam<BadSetup> {};

TEST_P(SetupDataDamage, StopsWithItsMessage) {
  OnNT4();
  // Each message is set to its own name, so the expected text in the table tells which message the
  // refusal used.
  for (int i = 0; i < SetupMessageCount; ++i) SetupMessages[i] = SetupMessageNames[i];
  const BadSetup& c = GetParam();
  try {
    LoadFrom(c.bytes());
    FAIL() << "no error";
  } catch (const ESetupDataRefusal& e) {
    EXPECT_TRUE(c.refusal);
    EXPECT_EQ(e.what(), c.text);
    EXPECT_STREQ(e.Reason(), c.reason);
  } catch (const Exception& e) {
    EXPECT_FALSE(c.refusal);
    EXPECT_EQ(e.what(), c.text);
    EXPECT_STREQ(e.Reason(), c.reason);
  }
  FreeSetupMessages();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupDataDamage,
    testing::Values(BadSetup{"id", [] { return Flip(StoredFull(), 10); }, true,
                             "msgSetupFileCorruptOrWrongVer", "setup id mismatch"},
                    BadSetup{"id_padding", [] { return Flip(StoredFull(), 63); }, true,
                             "msgSetupFileCorruptOrWrongVer", "setup id mismatch"},
                    BadSetup{"shorter_than_id", [] { return StoredFull().substr(0, 40); }, false,
                             "Reached the end of the file", ""},
                    BadSetup{"no_block", [] { return StoredFull().substr(0, 70); }, true,
                             "msgSetupFileCorrupt", "block header beyond end of file"},
                    BadSetup{"block1_header", [] { return Flip(StoredFull(), 66); }, true,
                             "msgSetupFileCorrupt", "block header crc mismatch"},
                    BadSetup{"block1_chunk", [] { return Flip(StoredFull(), 200); }, true,
                             "msgSetupFileCorrupt", "chunk crc mismatch"},
                    BadSetup{"block2_chunk",
                             [] {
                               std::string s = StoredFull();
                               // Five bytes before the end lies inside the last chunk of block 2,
                               // so block 1 loads and the CRC check of the second block has to
                               // catch it.
                               return Flip(s, s.size() - 5);
                             },
                             true, "msgSetupFileCorrupt", "chunk crc mismatch"},
                    BadSetup{"block2_missing",
                             [] {
                               const std::string s = StoredFull();
                               // Removes exactly block 2: 12 bytes of header, one 4-byte CRC and
                               // two location records of 41 bytes, 98 in all. The file then ends
                               // right behind block 1.
                               return s.substr(0, s.size() - (12 + 4 + 2 * 41));
                             },
                             true, "msgSetupFileCorrupt", "block header beyond end of file"},
                    BadSetup{"negative_string_length",
                             [] {
                               std::string s = StoredFull();
                               // Offset 80 is 64 bytes of id, 12 of block header and 4 of chunk
                               // CRC, which is the length of the first header string. All bits set
                               // reads as -1.
                               StoreU32(s, 80, 0xFFFFFFFFu);
                               // The CRCs are made to match again; otherwise the load would stop
                               // at the chunk check and never reach the length check.
                               return RefixBlock(s, 64);
                             },
                             true, "msgSetupFileCorrupt", "negative string length"},
                    BadSetup{"string_beyond_block",
                             [] {
                               std::string s = StoredFull();
                               // The largest positive signed 32-bit length passes the sign check
                               // and has to be caught by the comparison with the block's end.
                               StoreU32(s, 80, 0x7FFFFFFFu);
                               return RefixBlock(s, 64);
                             },
                             true, "msgSetupFileCorrupt", "string beyond block"},
                    BadSetup{"count_beyond_block",
                             [] {
                               std::string s = StoredFull();
                               // Every header string precedes the fixed part; find the file count
                               // there.
                               const std::string c = StoredContent(s, 64);
                               std::size_t pos = 0;
                               // Steps over the 21 header strings, each a 4-byte length followed
                               // by that many bytes, so pos ends at the fixed part.
                               for (int i = 0; i < 21; ++i) pos += 4 + LoadU32(c, pos);
                               // 64 + 12 + 4 is where the content starts in the file, and the file
                               // count is the fifth 32-bit count after the fixed part's first 32
                               // bytes. One chunk CRC is counted, so the field must lie within the
                               // first 4096 bytes of content.
                               StoreU32(s, 64 + 12 + 4 + pos + 32 + 4 * 4, 100000);
                               return RefixBlock(s, 64);
                             },
                             true, "msgSetupFileCorrupt", "entry counts beyond block"},
                    BadSetup{"string_beyond_inflated", HugeStringOverZeros, true,
                             "msgSetupFileCorrupt", "string beyond block"},
                    BadSetup{"block1_stream_cut", Block1Cut, false, "zlib: Internal error. Code -5",
                             ""}),
    [](const testing::TestParamInfo<BadSetup>& i) { return std::string(i.param.name); });

// A header that declares more entries than its block can hold is refused
// before a single entry is read, so a small file cannot make the reader
// allocate for millions of entries.
TEST(SetupData, CountsTheBlockCannotHoldFailBeforeAnyEntryIsRead) {
  OnNT4();
  // Types are stored in block 1 and file locations in block 2, so the limit is tried with a kind
  // from each block.
  for (TSetupEntryType kind : {seType, seFileLocation}) {
    mksetup::TSetupProject p = FullProject();
    mksetup::LayOutFileData(p, false);
    p.Header.EntryCount(kind) = 10000000;
    try {
      LoadFrom(mksetup::BuildSetupData(p));
      ADD_FAILURE() << int(kind) << ": no error";
    } catch (const ESetupDataRefusal& e) {
      EXPECT_STREQ(e.Reason(), "entry counts beyond block") << int(kind);
    }
    EXPECT_TRUE(EntryLists[kind].empty()) << int(kind);
  }
  // The same counts that the content does hold load.
  mksetup::TSetupProject p = FullProject();
  p.Compression = 9;
  LoadFrom(SetupData(p));
  ExpectSameEntries(p);
}

TEST(SetupData, EveryDamagedByteStopsStartUp) {
  OnNT4();
  mksetup::TSetupProject p =
      mksetup::LoadManifest(std::filesystem::path(KOVO_SOURCE_DIR) / "examples/demo/manifest.json");
  const std::string bytes = SetupData(p);
  // Keeps the loop below from passing on an empty or tiny image.
  ASSERT_GT(bytes.size(), 400u);
  for (std::size_t at = 0; at < bytes.size(); ++at)
    EXPECT_THROW(LoadFrom(Flip(bytes, at, 0x10)), ESetupDataRefusal) << "byte " << at;
}

TEST(SetupData, FromTheMachineAsSetupFolderAndLoaderFile) {
  TempMachine machine;
  // This test loads under the version of the temporary machine itself, which must satisfy the
  // limits of each entry in the project for the comparisons below to hold.
  GetWindowsVersion();
  // The %1 in front makes the argument visible: the refusal passes the bare name SETUP.0, without
  // its folder.
  for (int i = 0; i < SetupMessageCount; ++i)
    SetupMessages[i] = "%1 " + std::string(SetupMessageNames[i]);
  try {
    LoadSetupData("C:\\nowhere\\SETUP.0", 0, false);
    FAIL();
  } catch (const ESetupDataRefusal& e) {
    EXPECT_STREQ(e.what(), "SETUP.0 msgSetupFileMissing");
  }
  mksetup::TSetupProject p = FullProject();
  mksetup::WriteSetupFolder(p, machine.drive_c() / "src", {});
  // The upper-case path must find the folder written as src, since Windows paths ignore case.
  LoadSetupData("C:\\SRC\\DISK1\\SETUP.0", 0, false);
  ExpectSameEntries(p);
  mksetup::TSetupProject q = FullProject();
  const auto off = mksetup::WriteLoaderFile(q, machine.drive_c() / "src" / "loader.exe");
  // In a loader file the same data starts at an offset inside the executable, which the writer
  // returns.
  LoadSetupData("C:\\SRC\\LOADER.EXE", off.SetupData, true);
  ExpectSameEntries(q);
  FreeSetupMessages();
  FreeEntryLists();
}

}  // namespace
