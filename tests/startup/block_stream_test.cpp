/*
 * Checks the block reader against blocks built in memory: a 12-byte header, then chunks of up to
 * 4096 bytes, each behind its CRC. Intact cases go through ReadBlock, which opens, reads and
 * closes one block and leaves the stream at the next, so consecutive calls walk a file of several
 * blocks. Damage cases alter bytes first and let RefixBlock recompute the CRCs where a later check
 * is the target; they judge the type of the exception and, for data errors, its reason text.
 */
#include "startup/block_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "block_stream_fixtures.h"
#include "startup/zlib_errors.h"

namespace {

using namespace kovo_test;
using setup::BlockRead;
using setup::BlockReadClose;
using setup::BlockReadOpen;

// Reads `size` bytes in pieces of `piece`, closes, and returns them.
std::string ReadBlock(setup::TSourceStream& src, std::size_t size, std::size_t piece) {
  auto r = BlockReadOpen(src);
  std::string out(size, '\0');
  // The last piece is clamped to what is left: size 4097 with piece 1000 gives four reads of 1000
  // and one of 97. Size 0 makes no read at all.
  for (std::size_t pos = 0; pos < size; pos += piece)
    BlockRead(*r, out.data() + pos, std::min(piece, size - pos));
  // Close moves `src` past the chunks that were not read, so the next ReadBlock starts on a
  // header.
  BlockReadClose(*r);
  return out;
}

TEST(BlockStream, ReadsStoredAndCompressedBlocksOfEverySize) {
  // Level -1 makes a stored block, marked by -1 in the header's compressed size; 0 and 9 are zlib
  // levels, so 0 still goes through inflate although nothing shrinks.
  for (int level : {-1, 0, 9}) {
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 70000u}) {
      for (std::size_t piece : {1u, 1000u, 4096u, 100000u}) {
        if (piece == 1 && size > 10000) continue;
        SCOPED_TRACE(testing::Message()
                     << "level " << level << " size " << size << " piece " << piece);
        const std::string content = size > 8192 ? RandomContent(size) : SampleContent(size);
        // A second block right behind shows the reader stops at the first one's end.
        const std::string file =
            mksetup::MakeBlock(content, level) + mksetup::MakeBlock("next", level);
        setup::TMemorySourceStream src(Bytes(file));
        EXPECT_EQ(ReadBlock(src, size, piece), content);
        EXPECT_EQ(ReadBlock(src, 4, 4), "next");
        EXPECT_EQ(src.Position(), src.Size());
      }
    }
  }
}

TEST(BlockStream, ExactMultipleOf4096HasNoEmptyTrailingChunk) {
  const std::string block = mksetup::MakeBlock(SampleContent(8192), -1);
  EXPECT_EQ(block.size(), 12u + 2 * (4 + 4096));
  // An empty chunk CRC after the data would be taken as the next block's start.
  const std::string file = block + mksetup::MakeBlock("x", -1);
  setup::TMemorySourceStream src(Bytes(file));
  ReadBlock(src, 8192, 8192);
  EXPECT_EQ(ReadBlock(src, 1, 1), "x");
}

TEST(BlockStream, CloseAfterPartialReadFindsTheNextBlock) {
  for (int level : {-1, 9}) {
    const std::string first = mksetup::MakeBlock(RandomContent(20000), level);
    const std::string file = first + mksetup::MakeBlock("second", level);
    setup::TMemorySourceStream src(Bytes(file));
    // Ten bytes need only the first chunk. The stored block has five (4 * 4096 + 3616), 20032
    // bytes with header and CRCs, so close has to pass the other four.
    ReadBlock(src, 10, 10);
    EXPECT_EQ(src.Position(), static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(ReadBlock(src, 6, 6), "second");
  }
}

TEST(BlockStream, HoldsAtLeastComparesWithTheContentAndKeepsThePosition) {
  const std::string content = SampleContent(20000);
  for (int level : {-1, 9}) {
    const std::string file = "pad" + mksetup::MakeBlock(content, level);
    setup::TMemorySourceStream src(Bytes(file));
    src.Seek(1);
    EXPECT_TRUE(setup::BlockHoldsAtLeast(src, 3, 20000)) << level;
    EXPECT_FALSE(setup::BlockHoldsAtLeast(src, 3, 20001)) << level;
    // Far beyond what so few compressed bytes can inflate to: no inflating at all.
    EXPECT_FALSE(setup::BlockHoldsAtLeast(src, 3, std::int64_t{1} << 40)) << level;
    EXPECT_EQ(src.Position(), 1);
  }
  // A stored block holds only what its chunks in the file carry, whatever its
  // header says.
  std::string cut = mksetup::MakeBlock(content, -1);
  // The last chunk shrinks from 3616 to 3516 bytes while the header still promises 20000. The
  // expected 19900 counts the bytes of that partial chunk.
  cut.resize(cut.size() - 100);
  setup::TMemorySourceStream src(Bytes(cut));
  EXPECT_FALSE(setup::BlockHoldsAtLeast(src, 0, 20000));
  EXPECT_EQ(setup::BlockContentSize(src, 0), 20000 - 100);
}

TEST(BlockStream, ReadsExactContentWhoseTrailerLiesInAnUnreadChunk) {
  // The zlib stream of incompressible data is a little longer than the data,
  // so the Adler-32 trailer of exactly 4096 bytes lands in a second chunk.
  const std::string content = RandomContent(4096 * 3);
  const std::string block = mksetup::MakeBlock(content, 0);
  // Guards the premise: past 12288 bytes the stream runs into a fourth chunk. Otherwise the read
  // below would prove nothing about a trailer left behind.
  ASSERT_GT(LoadU32(block, 4), 4096u * 3);
  setup::TMemorySourceStream src(Bytes(block));
  EXPECT_EQ(ReadBlock(src, content.size(), content.size()), content);
}

struct DamageCase {
  const char* name;
  std::function<std::string()> bytes;
  // How far the read must go to meet the damage: 1 is enough for the header and the first chunk,
  // while the second stored chunk needs 5000.
  std::size_t read;
  int internalCode;    // 0: EZlibDataError expected
  const char* reason;  // the check the case aims at
};

class BlockDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(BlockDamage, IsDetected) {
  const DamageCase& c = GetParam();
  const std::string bytes = c.bytes();
  setup::TMemorySourceStream src(Bytes(bytes));
  // There is no close here, so the error has to come from opening or reading.
  auto run = [&] {
    auto r = BlockReadOpen(src);
    std::string out(c.read, '\0');
    BlockRead(*r, out.data(), c.read);
  };
  if (c.internalCode == 0) {
    try {
      run();
      FAIL() << "no error";
    } catch (const setup::EZlibDataError& e) {
      EXPECT_STREQ(e.what(), "zlib: Compressed data is corrupted");
      // The message is the same for every data error, so only the reason shows that the intended
      // check fired and not an earlier one.
      EXPECT_STREQ(e.Reason(), c.reason);
    }
  } else {
    try {
      run();
      FAIL() << "no error";
    } catch (const setup::EZlibInternalError& e) {
      EXPECT_EQ(e.Code(), c.internalCode);
      EXPECT_EQ(std::string(e.what()),
                "zlib: Internal error. Code " + std::to_string(c.internalCode));
    }
  }
}

const std::string Compressed = mksetup::MakeBlock(SampleContent(10000), 9);
const std::string Stored = mksetup::MakeBlock(SampleContent(5000), -1);

// A compressed block whose zlib stream is cut short but framed correctly.
std::string TruncatedStream() {
  std::string z = mksetup::ZlibCompress(RandomContent(3000), 9);
  z.resize(z.size() - 10);
  std::string b(12, '\0');
  StoreU32(b, 4, static_cast<std::uint32_t>(z.size()));
  // The four zero bytes hold the place of the chunk CRC, which RefixBlock fills in. One CRC is
  // enough because the stream is shorter than 4096 bytes.
  b += std::string(4, '\0') + z;
  return RefixBlock(b);
}

// Rows that leave a CRC stale stop at that CRC; rows using RefixBlock get past it to a deeper
// check. In size_grown_beyond_file, mask 0x10 on byte 6, the third byte of the compressed size,
// adds 0x100000 to it, far more than the file holds.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockDamage,
    testing::Values(
        DamageCase{"no_header", [] { return std::string(11, '\0'); }, 1, 0,
                   "block header beyond end of file"},
        DamageCase{"header_crc_flipped", [] { return Flip(Compressed, 0); }, 1, 0,
                   "block header crc mismatch"},
        DamageCase{"size_flipped", [] { return Flip(Compressed, 5); }, 1, 0,
                   "block header crc mismatch"},
        DamageCase{"size_grown_beyond_file", [] { return RefixBlock(Flip(Compressed, 6, 0x10)); },
                   10000, 0, "chunk beyond end of file"},
        DamageCase{"negative_size",
                   [] {
                     std::string s = Stored;
                     // Offset 8 is the size that counts for a stored block; as a signed number the
                     // value is -256. RefixBlock then repairs the header CRC alone, as its chunk
                     // loop does not run for a negative size.
                     StoreU32(s, 8, 0xFFFFFF00u);
                     return RefixBlock(s);
                   },
                   1, 0, "negative block size"},
        DamageCase{"chunk_crc_flipped", [] { return Flip(Compressed, 12); }, 1, 0,
                   "chunk crc mismatch"},
        DamageCase{"chunk_data_flipped", [] { return Flip(Stored, 4000); }, 1, 0,
                   "chunk crc mismatch"},
        DamageCase{"second_chunk_flipped", [] { return Flip(Stored, 12 + 4 + 4096 + 10); }, 5000, 0,
                   "chunk crc mismatch"},
        DamageCase{"deflate_data_flipped", [] { return RefixBlock(Flip(Compressed, 40, 0xFF)); },
                   10000, 0, "inflate data error"},
        DamageCase{"adler_trailer_flipped",
                   [] { return RefixBlock(Flip(Compressed, Compressed.size() - 1)); }, 10000, 0,
                   "inflate data error"},
        DamageCase{"file_cut_in_last_chunk",
                   [] { return Compressed.substr(0, Compressed.size() - 3); }, 10000, 0,
                   "chunk beyond end of file"},
        DamageCase{"read_beyond_compressed", [] { return Compressed; }, 10001, 0,
                   "read beyond content"},
        DamageCase{"read_beyond_stored", [] { return Stored; }, 5001, 0, "read beyond content"},
        DamageCase{"empty_stored_block", [] { return mksetup::MakeBlock("", -1); }, 1, 0,
                   "read beyond content"},
        DamageCase{"stream_ends_before_data", TruncatedStream, 3000, -5, ""}),
    [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

TEST(BlockStream, EveryFlippedByteIsDetected) {
  const std::string content = SampleContent(5000);
  for (int level : {-1, 9}) {
    const std::string block = mksetup::MakeBlock(content, level);
    for (std::size_t at = 0; at < block.size(); ++at) {
      // Header sizes, CRC fields and chunk data are all visited. A CRC-32 notices a change
      // confined to one byte, so with no CRC repaired each flip must surface as a data error.
      const std::string damaged = Flip(block, at, 0x24);
      setup::TMemorySourceStream src(Bytes(damaged));
      EXPECT_THROW(ReadBlock(src, content.size(), 777), setup::EZlibDataError) << "flip at " << at;
    }
  }
}

}  // namespace
