/*
 * Checks that a messages file loads into the global texts and raw buffer, and that damaged files
 * are refused. Most tests build a file in memory with the mksetup writer, wrap it in a memory
 * stream, call LoadSetupMessagesFrom and then look at SetupMessages and SetupMessagesRawData. Both
 * outlive a load, so what one test loaded is still there when the next load starts. For damage, a
 * stored block is unpacked to plain content, patched at fixed offsets and packed again, and
 * LoadError turns the exception into text to compare. The FmtMessage tests cover the argument
 * markers.
 */
#include "startup/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "block_stream_fixtures.h"
#include "platform/files.h"
#include "setup_writer.h"
#include "startup/zlib_errors.h"
#include "temp_machine.h"

namespace {

using namespace kovo_test;

// The content of a stored block, chunk CRCs removed.
std::string Unblock(const std::string& block) {
  // Works only on a stored block: after a 12-byte block header come chunks of a 4-byte CRC and up
  // to 4096 content bytes. The last chunk may be shorter, and substr cuts it at the end of the
  // block.
  std::string out;
  for (std::size_t pos = 12; pos < block.size(); pos += 4 + 4096)
    out += block.substr(pos + 4, 4096);
  return out;
}

mksetup::TSetupProject Project() {
  // Compression -1 asks the writer for a stored block, which Unblock needs; any test that wants a
  // compressed file sets the level itself afterwards.
  mksetup::TSetupProject p = mksetup::DefaultProject();
  p.Compression = -1;
  return p;
}

// The messages content of the default project, for damaging.
std::string Content() { return Unblock(mksetup::BuildMessagesFile(Project())); }

// The error's text, and its reason in `reason` when given.
std::string LoadError(const std::string& file, std::string* reason = nullptr) {
  // Success is reported as the text "no error" and leaves the reason untouched, so a caller can
  // compare one string for both outcomes.
  setup::TMemorySourceStream src(Bytes(file));
  try {
    setup::LoadSetupMessagesFrom(src);
  } catch (const setup::Exception& e) {
    if (reason) *reason = e.Reason();
    return e.what();
  }
  return "no error";
}

// Stores a fresh CRC of the lengths table at offset 80. The table is 180 lengths of two bytes, 360
// bytes from offset 88. Without this, a changed length would stop at "lengths crc mismatch" and
// never reach the check on the length itself.
void FixLengthsCrc(std::string& c) { StoreU32(c, 80, Crc(c, 88, 360)); }

TEST(Messages, LoadsEveryTextAndKeepsTheRawData) {
  mksetup::TSetupProject p = Project();
  // Each text gets its own number, so a text loaded into the wrong slot shows up as a mismatch.
  for (int i = 0; i < setup::SetupMessageCount; ++i)
    p.Messages[i] = "text " + std::to_string(i) + " %1";
  p.Messages[setup::msgAboutSetupNote] = "";  // an empty text is one NUL byte
  p.Compression = 9;
  const std::string file = mksetup::BuildMessagesFile(p);
  setup::TMemorySourceStream src(Bytes(file));
  setup::LoadSetupMessagesFrom(src);
  for (int i = 0; i < setup::SetupMessageCount; ++i)
    EXPECT_EQ(setup::SetupMessages[i], p.Messages[i]);
  const std::string raw(reinterpret_cast<const char*>(setup::SetupMessagesRawData().data()),
                        setup::SetupMessagesRawData().size());
  // The file was loaded compressed, but the raw data must be the plain content, so the same
  // project is built again as a stored block to compare against.
  p.Compression = -1;
  EXPECT_EQ(raw, Unblock(mksetup::BuildMessagesFile(p)));
  // Offset 68 holds the total size, which counts the whole content, its header and lengths table
  // included.
  EXPECT_EQ(static_cast<std::int32_t>(raw.size()), static_cast<std::int32_t>(LoadU32(raw, 68)));
}

TEST(Messages, SkipsTheGapAndStopsTextsAtAnEmbeddedNul) {
  mksetup::TSetupProject p = Project();
  // A gap of 5000 bytes is longer than one 4096-byte chunk, so skipping it has to cross a chunk
  // border.
  p.MessagesGapSize = 5000;
  // The explicit length 3 keeps the bytes after the NUL; a plain literal would end at "O" and test
  // nothing.
  p.Messages[setup::msgButtonOK] = std::string("O\0K", 3);
  const std::string file = mksetup::BuildMessagesFile(p);
  setup::TMemorySourceStream src(Bytes(file));
  setup::LoadSetupMessagesFrom(src);
  EXPECT_EQ(setup::SetupMessages[setup::msgButtonOK], "O");
  // Another text must still come out whole, so neither the gap nor the cut text may shift the
  // rest.
  EXPECT_EQ(setup::SetupMessages[setup::msgYesRadio], p.Messages[setup::msgYesRadio]);
  EXPECT_EQ(setup::SetupMessagesRawData().size(), LoadU32(Unblock(file), 68));
}

TEST(Messages, SecondLoadReplacesTextsAndBuffer) {
  mksetup::TSetupProject a = Project(), b = Project();
  a.Messages[setup::msgButtonNext] = "first";
  b.Messages[setup::msgButtonNext] = "second";
  b.MessagesGapSize = 100;
  const std::string fa = mksetup::BuildMessagesFile(a), fb = mksetup::BuildMessagesFile(b);
  setup::TMemorySourceStream sa(Bytes(fa)), sb(Bytes(fb));
  setup::LoadSetupMessagesFrom(sa);
  setup::LoadSetupMessagesFrom(sb);
  EXPECT_EQ(setup::SetupMessages[setup::msgButtonNext], "second");
  // The buffer must hold the second content alone; appending to the first or keeping it would give
  // another size.
  EXPECT_EQ(setup::SetupMessagesRawData().size(), Unblock(fb).size());
}

struct BadMessages {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  // A function rather than a finished string, so that the file is built when its case runs and not
  // while the table is set up.
  std::function<std::string()> file;
  const char* error;
  // Many cases share one error text; only the reason tells which check refused the file.
  const char* reason;  // the check the case aims at
};

constexpr const char* Corrupt =
    "The setup files are corrupted. Please obtain a new copy of the program.";
constexpr const char* Zlib = "zlib: Compressed data is corrupted";

// Packs the changed content with new chunk CRCs, so the damage gets past the block layer to the
// checks on the messages. The offsets patched below are: id 0 to 63, count 64, total size 68, its
// complement 72, gap size 76, lengths CRC 80, texts CRC 84, lengths 88 to 447.
std::string Damaged(const std::function<void(std::string&)>& change) {
  std::string c = Content();
  change(c);
  return mksetup::MakeBlock(c, -1);
}

class MessagesDamage : public testing::TestWithParam<BadMessages> {};

TEST_P(MessagesDamage, GivesItsTextAndLeavesNothingLoaded) {
  // Something loaded before must not survive a failed load.
  const std::string good = mksetup::BuildMessagesFile(Project());
  setup::TMemorySourceStream src(Bytes(good));
  setup::LoadSetupMessagesFrom(src);
  std::string reason;
  // The good file loaded above fills the globals first; otherwise the checks for emptiness below
  // would pass even if a failed load cleared nothing.
  EXPECT_EQ(LoadError(GetParam().file(), &reason), GetParam().error);
  EXPECT_EQ(reason, GetParam().reason);
  EXPECT_TRUE(setup::SetupMessagesRawData().empty());
  for (const std::string& s : setup::SetupMessages) EXPECT_TRUE(s.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessagesDamage,
    testing::Values(
        BadMessages{"id", [] { return Damaged([](std::string& c) { c[20] ^= 1; }); }, Corrupt,
                    "messages id mismatch"},
        BadMessages{"id_padding", [] { return Damaged([](std::string& c) { c[63] = 'x'; }); },
                    Corrupt, "messages id mismatch"},
        BadMessages{"count_179",
                    [] { return Damaged([](std::string& c) { StoreU32(c, 64, 179); }); }, Corrupt,
                    "message count not 180"},
        BadMessages{"size_complement", [] { return Damaged([](std::string& c) { c[72] ^= 1; }); },
                    Corrupt, "total size complement mismatch"},
        BadMessages{"lengths_crc", [] { return Damaged([](std::string& c) { c[80] ^= 1; }); },
                    Corrupt, "lengths crc mismatch"},
        BadMessages{"texts_crc", [] { return Damaged([](std::string& c) { c[84] ^= 1; }); },
                    Corrupt, "texts crc mismatch"},
        BadMessages{"text_byte",
                    [] { return Damaged([](std::string& c) { c[c.size() - 2] ^= 1; }); }, Corrupt,
                    "texts crc mismatch"},
        BadMessages{"zero_length",
                    [] {
                      return Damaged([](std::string& c) {
                        // Sets the first length to 0. Even an empty text takes one NUL byte, so 1
                        // is the lowest valid length.
                        c[88] = c[89] = 0;
                        FixLengthsCrc(c);
                      });
                    },
                    Corrupt, "text length below 1"},
        BadMessages{"negative_length",
                    [] {
                      return Damaged([](std::string& c) {
                        c[88] = 0;
                        // Bytes 00 80 read little-endian as 0x8000, which is -32768 in a signed
                        // 16-bit length. Read as unsigned it would pass for 32768.
                        c[89] = char(0x80);
                        FixLengthsCrc(c);
                      });
                    },
                    Corrupt, "text length below 1"},
        BadMessages{"text_beyond_total",
                    [] {
                      return Damaged([](std::string& c) {
                        // 88 + 2 * 179 = 446 is the low byte of the last length. One more there
                        // makes the last text end one byte past the total size.
                        c[88 + 358] += 1;
                        FixLengthsCrc(c);
                      });
                    },
                    Corrupt, "text beyond total size"},
        BadMessages{"total_below_table",
                    [] {
                      return Damaged([](std::string& c) {
                        // The header and the lengths table alone take 88 + 360 = 448 bytes, so 400
                        // cannot be a total. The complement is changed along with it, or the
                        // earlier complement check would refuse the file first.
                        StoreU32(c, 68, 400);
                        StoreU32(c, 72, ~400u);
                      });
                    },
                    Corrupt, "total size below texts"},
        BadMessages{"gap_beyond_total",
                    [] { return Damaged([](std::string& c) { StoreU32(c, 76, 1u << 30); }); },
                    Corrupt, "gap size beyond total size"},
        BadMessages{"total_beyond_block",
                    [] {
                      return Damaged([](std::string& c) {
                        // The total claims one byte more than the block holds, with a matching
                        // complement, so the failure comes from the block reader and carries its
                        // zlib text.
                        const std::uint32_t t = LoadU32(c, 68) + 1;
                        StoreU32(c, 68, t);
                        StoreU32(c, 72, ~t);
                      });
                    },
                    Zlib, "read beyond content"},
        // A compressed block of zeros behind a total it cannot reach: refused
        // before the buffer for the total is allocated.
        BadMessages{"total_beyond_inflated",
                    [] {
                      std::string c = Content();
                      // Still positive as a signed 32-bit number (the limit is 2147483647), so a
                      // mere sign check would not catch it.
                      const std::uint32_t t = 2000000000u;
                      StoreU32(c, 68, t);
                      StoreU32(c, 72, ~t);
                      // Adds 8 MiB of zeros, which level 9 packs into very little. The block thus
                      // inflates to far more than its own size and still falls well short of the
                      // claimed total.
                      c.resize(c.size() + (8u << 20), '\0');
                      return mksetup::MakeBlock(c, 9);
                    },
                    Zlib, "total size beyond block"},
        BadMessages{"block_damaged", [] { return Flip(mksetup::BuildMessagesFile(Project()), 30); },
                    Zlib, "chunk crc mismatch"},
        BadMessages{"header_cut", [] { return mksetup::MakeBlock(Content().substr(0, 80), -1); },
                    Zlib, "read beyond content"}),
    [](const testing::TestParamInfo<BadMessages>& i) { return std::string(i.param.name); });

TEST(Messages, EveryDamagedByteIsRefused) {
  mksetup::TSetupProject p = Project();
  p.Compression = 9;
  const std::string file = mksetup::BuildMessagesFile(p);
  // Walks over the whole compressed file, block header and chunk CRCs included, with one changed
  // byte per load. Which check refuses it does not matter here; the table above pins that down.
  for (std::size_t at = 0; at < file.size(); ++at)
    EXPECT_NE(LoadError(Flip(file, at, 0x40)), "no error") << at;
}

TEST(Messages, FromMachineFilesAtAnOffsetAndWhenMissing) {
  TempMachine machine;
  std::filesystem::create_directories(machine.drive_c() / "src");
  mksetup::TSetupProject p = Project();
  p.Messages[setup::msgButtonCancel] = "Stop";
  const mksetup::TLoaderOffsets off =
      mksetup::WriteLoaderFile(p, machine.drive_c() / "src" / "LOADER.EXE");
  // An offset of 0 would mean that nothing before the messages had to be skipped, and the load
  // below would not prove that the offset is used.
  ASSERT_GT(off.Messages, 0u);
  // The path differs in case from the file written above, so the lookup must ignore case as
  // Windows does.
  setup::LoadSetupMessages("C:\\SRC\\loader.exe", off.Messages, platform::FILE_SHARE_READ);
  EXPECT_EQ(setup::SetupMessages[setup::msgButtonCancel], "Stop");
  try {
    setup::LoadSetupMessages("C:\\SRC\\SETUP.MSG", 0, platform::FILE_SHARE_READ);
    FAIL();
  } catch (const setup::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Messages file \"C:\\SRC\\SETUP.MSG\" is missing. Please correct the problem or "
                 "obtain a new copy of the program.");
  }
  // "Stop" was loaded before, so a file that cannot be found must clear the old texts just as a
  // damaged one does.
  EXPECT_TRUE(setup::SetupMessages[setup::msgButtonCancel].empty());
}

// A marker is % and one digit from 1 to 9, so "%10" with "A" gives "A0". "%%" gives one percent
// sign and the digit after it stays plain text: "%%1" becomes "%1". A marker without an argument,
// "%0" and a lone % stay as they are, and an inserted "%2" is not expanded again.
TEST(FmtMessage, SubstitutesArgumentsByTheRules) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {"", {"a"}, ""},
      {"plain", {}, "plain"},
      {"%1 and %2", {"A", "B"}, "A and B"},
      {"%2%1", {"A", "B"}, "BA"},
      {"%3 stays", {"A", "B"}, "%3 stays"},
      {"100%", {"A"}, "100%"},
      {"%%1", {"A"}, "%1"},
      {"%1%%", {"A"}, "A%"},
      {"%0 %x", {"A"}, "%0 %x"},
      {"%1", {"%2"}, "%2"},
      {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
      {"%10", {"A"}, "A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(setup::FmtMessage(c.text, c.args), c.result) << c.text;
}

TEST(FmtMessage, FormatsTheLoadedMessage) {
  mksetup::TSetupProject p = Project();
  const std::string file = mksetup::BuildMessagesFile(p);
  setup::TMemorySourceStream src(Bytes(file));
  setup::LoadSetupMessagesFrom(src);
  EXPECT_EQ(setup::FmtSetupMessage1(setup::msgSetupWindowTitle, "Demo"),
            setup::FmtMessage(p.Messages[setup::msgSetupWindowTitle], {std::string_view("Demo")}));
  // The comparison above would also hold if the argument were dropped on both sides; this shows
  // that it really lands in the text.
  EXPECT_NE(setup::FmtSetupMessage1(setup::msgSetupWindowTitle, "Demo").find("Demo"),
            std::string::npos);
}

}  // namespace
