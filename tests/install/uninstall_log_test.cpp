/*
 * Checks the uninstall log from the encoding of its strings up to the saved file: saving in
 * blocks, appending to an earlier log, refusing damage and committing. Logs are built in memory,
 * written with Save and read back by LoadUninstallLog, and some tests also look at the raw bytes.
 * The layout they rely on is a 448-byte header, closed by a CRC of its first 444 bytes, then
 * blocks that each begin with size, inverted size and CRC. Tests that patch bytes often redo these
 * CRCs, so that a later check is the one that refuses the file.
 */
#include "install/uninstall_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/faults.h"
#include "platform/machine.h"
#include "startup/crc32.h"
#include "startup/messages.h"
#include "temp_machine.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would otherwise
// turn negative and spoil the higher bytes. The bytes 00 10 00 00 give 4096.
std::uint32_t LE32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return v;
}
// Overwrites four bytes in place, so the string must already reach to at + 4.
void PutLE32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
// Call this after the last change to the header, since the sum covers bytes 0 to 443.
void FixHeaderCrc(std::string& s) { PutLE32(s, 444, GetCRC32(s.data(), 444)); }
// Re-fixes the CRC of the first data block after a change inside it.
void FixFirstBlockCrc(std::string& s) {
  // The first block has its size at 448, the inverted size at 452, the CRC at 456 and its data
  // from 460. The size is read from the string being patched, so it must still be right when this
  // is called.
  const std::uint32_t size = LE32(s, 448);
  PutLE32(s, 456, GetCRC32(s.data() + 460, size));
}

class UninstallLogFile : public ::testing::Test {
 protected:
  // The %1 in the text lets the damage test see that the error names the file. The message table
  // is global, so the destructor clears it.
  UninstallLogFile() { SetupMessages[msgUninstallDataCorrupted] = "The file \"%1\" is damaged"; }
  ~UninstallLogFile() override { SetupMessages = {}; }

  // Takes a path relative to the C: drive and gives the real one, while dat_ is the Windows path
  // the log code expects. Both reach the same unins000.dat.
  fs::path Host(const std::string& rel) { return machine_.drive_c() / rel; }
  std::string Read(const std::string& rel) {
    std::ifstream in(Host(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& rel, const std::string& data) {
    std::ofstream(Host(rel), std::ios::binary) << data;
  }
  // Record i carries i in its file name and in ExtraData, so a test can tell after loading whether
  // order and content survived.
  static TUninstallLog MakeLog(const std::string& app_name, int records) {
    TUninstallLog log;
    log.AppId = "App";
    log.AppName = app_name;
    for (int i = 0; i < records; ++i)
      log.Add(utDeleteFile, {"C:\\App\\file" + std::to_string(i) + ".txt", ""}, i);
    return log;
  }

  kovo_test::TempMachine machine_;
  const std::string dat_ = "C:\\unins000.dat";
};

// A length up to 252 fits in one byte. From 253 a mark and 16 bits take three bytes, and from
// 65536 a mark and 32 bits take five.
TEST(UninstallStrings, LengthPrefixesGrowAtTheirLimits) {
  struct Case {
    std::size_t length, prefix;
  } cases[] = {{0, 1}, {252, 1}, {253, 3}, {65535, 3}, {65536, 5}};
  for (const Case& c : cases) {
    const std::string s(c.length, 'x');
    const std::string data = EncodeUninstallStrings({s, "b"});
    // The 2 is "b" with its one-byte length and the 1 is the end marker, so a length of 253 gives
    // 3 + 253 + 2 + 1 = 259 bytes.
    EXPECT_EQ(data.size(), c.prefix + c.length + 2 + 1) << c.length;
    EXPECT_EQ(DecodeUninstallStrings(data), (std::vector<std::string>{s, "b"})) << c.length;
  }
}

TEST(UninstallStrings, DecodingStopsAtTheEndMarkerOrTheLimit) {
  EXPECT_EQ(DecodeUninstallStrings(EncodeUninstallStrings({"a", "b", "c"}), 2),
            (std::vector<std::string>{"a", "b"}));
  // The literal is split because a and b are hex digits and would otherwise be read as part of the
  // escape before them. What follows the 0xFF end marker is ignored.
  EXPECT_EQ(DecodeUninstallStrings(std::string("\x01"
                                               "a\xFF"
                                               "\x01"
                                               "b",
                                               5)),
            (std::vector<std::string>{"a"}));
}

TEST(UninstallStrings, ALengthPastTheDataIsDamage) {
  // Explicit lengths keep the zero bytes in the strings. The last case claims 4294967295 bytes,
  // which would wrap if it were added to a 32-bit position.
  const std::string cases[] = {
      "",  // no end marker
      std::string("\x05"
                  "abc",
                  4),              // short length
      std::string("\xFD\x10", 2),  // 16-bit length cut
      std::string("\xFD\x00\x01"
                  "a\xFF",
                  5),                          // 256 bytes claimed
      std::string("\xFE\xFF\xFF\xFF\x7F", 5),  // 2 GiB claimed
      std::string("\xFE\xFF\xFF\xFF\xFF\xFF", 6),
  };
  for (const std::string& c : cases)
    EXPECT_THROW(DecodeUninstallStrings(c), EUninstallDataCorrupted) << testing::PrintToString(c);
}

TEST_F(UninstallLogFile, SavesAndLoadsRecordsAcrossBlocks) {
  TUninstallLog log = MakeLog("My App", 300);  // about 9 KB: three blocks
  log.Flags = ufAdminInstalled;
  // At 70000 characters this one record needs the five-byte length and runs across many 4096-byte
  // blocks.
  log.Add(utRun, {std::string(70000, 'p'), "/x", "", "id"}, utRun_NoWait);
  log.Add(utRollbackDeleteFile, {"C:\\x.lst"}, 0);  // never saved
  log.Save(dat_, false, false);

  const std::string bytes = Read("unins000.dat");
  EXPECT_EQ(bytes.substr(0, 28), "Kovo Setup Uninstall Log (b)");
  // The 300 file records and the run record; the rollback record is not counted.
  EXPECT_EQ(LE32(bytes, 324), 301u);          // NumRecs
  EXPECT_EQ(LE32(bytes, 328), bytes.size());  // EndOffset
  EXPECT_EQ(LE32(bytes, 448), 4096u);
  EXPECT_EQ(LE32(bytes, 452), ~4096u);

  TUninstallLog loaded;
  LoadUninstallLog(dat_, loaded);
  EXPECT_EQ(loaded.AppId, "App");
  EXPECT_EQ(loaded.AppName, "My App");
  EXPECT_EQ(loaded.Flags, ufAdminInstalled);
  EXPECT_EQ(loaded.Version, 4);
  ASSERT_EQ(loaded.Count(), 301);
  EXPECT_EQ(loaded.Records.front().Data, log.Records.front().Data);
  EXPECT_EQ(std::next(loaded.Records.begin(), 299)->ExtraData, 299);
  EXPECT_EQ(DecodeUninstallStrings(loaded.Records.back().Data)[0].size(), 70000u);
}

// Without the third argument the first run's name and version stay, while the flags of both runs
// are joined. With it, the name is taken from the newer log.
TEST_F(UninstallLogFile, AppendingKeepsTheFirstRunAndMergesTheHeader) {
  TUninstallLog first = MakeLog("Old Name", 2);
  first.Version = 7;
  first.Flags = ufAdminInstalled;
  first.Save(dat_, false, false);
  // These bytes lie beyond the header's EndOffset, so an append must start there and not at the
  // end of the file.
  Write("unins000.dat", Read("unins000.dat") + "stray bytes");

  TUninstallLog second = MakeLog("New Name", 3);
  second.Flags = ufUninstallFlagMode;
  ASSERT_TRUE(TUninstallLog::CanAppend(dat_, "App"));
  second.Save(dat_, true, false);

  TUninstallLog loaded;
  LoadUninstallLog(dat_, loaded);
  EXPECT_EQ(loaded.Count(), 5);
  EXPECT_EQ(loaded.AppName, "Old Name");
  EXPECT_EQ(loaded.Version, 7);
  EXPECT_EQ(loaded.Flags, ufAdminInstalled | ufUninstallFlagMode);
  EXPECT_EQ(Read("unins000.dat").find("stray"), std::string::npos);

  MakeLog("Newest Name", 1).Save(dat_, true, true);
  // Loads into a log that already holds five records; a count of 6 shows that loading replaces
  // them.
  LoadUninstallLog(dat_, loaded);
  EXPECT_EQ(loaded.Count(), 6);
  EXPECT_EQ(loaded.AppName, "Newest Name");
}

// Write and rename are made to fail in turn, for a new log and for an append. A rename fault makes
// Save throw as well, so the new content takes the log's name only by that last step, and until
// then the old file must stay untouched.
TEST_F(UninstallLogFile, AFailedSaveLeavesTheOldLogWhole) {
  MakeLog("App", 2).Save(dat_, false, false);
  const std::string before = Read("unins000.dat");
  for (const char* op : {"write", "rename"}) {
    for (bool append : {false, true}) {
      platform::CurrentMachine().SetSetting("Faults", op, "1:112");
      platform::ResetFaultCounters();
      EXPECT_THROW(MakeLog("App", 3).Save(dat_, append, false), Exception) << op;
      platform::CurrentMachine().SetSetting("Faults", op, "");
      platform::ResetFaultCounters();
      EXPECT_EQ(Read("unins000.dat"), before) << op << append;
    }
  }
  // A failed Save must also clear away its temporary file.
  for (const auto& e : fs::directory_iterator(machine_.drive_c()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(UninstallLogFile, CanAppendOnlyToAnIntactLogOfTheSameApp) {
  MakeLog("App", 1).Save(dat_, false, false);
  const std::string good = Read("unins000.dat");
  EXPECT_TRUE(TUninstallLog::CanAppend(dat_, "App"));
  EXPECT_FALSE(TUninstallLog::CanAppend(dat_, "app"));
  EXPECT_FALSE(TUninstallLog::CanAppend("C:\\missing.dat", "App"));

  std::string unchecked = good;
  // A stored CRC of 0x11111111 turns the header check off, so the change to AppName is accepted.
  // The same kind of change under a real CRC is refused below.
  PutLE32(unchecked, 444, 0x11111111);
  unchecked[200] = 'Z';  // in AppName: would break the CRC
  Write("unins000.dat", unchecked);
  EXPECT_TRUE(TUninstallLog::CanAppend(dat_, "App"));

  std::string flipped = good;
  flipped[200] ^= 1;
  Write("unins000.dat", flipped);
  EXPECT_FALSE(TUninstallLog::CanAppend(dat_, "App"));
  // One byte short of the 448-byte header.
  Write("unins000.dat", good.substr(0, 447));
  EXPECT_FALSE(TUninstallLog::CanAppend(dat_, "App"));

  // Too long to fit whole between the header's known fields, so the comparison has to allow for an
  // id that was cut when saved.
  const std::string long_id(200, 'i');
  TUninstallLog log;
  log.AppId = long_id;
  log.Save(dat_, false, false);
  EXPECT_TRUE(TUninstallLog::CanAppend(dat_, long_id));
}

TEST_F(UninstallLogFile, ADamagedLogIsRefusedWithItsName) {
  TUninstallLog log = MakeLog("App", 3);
  log.Save(dat_, false, false);
  const std::string good = Read("unins000.dat");
  // The one block holds all three records. Each has 10 bytes before its strings and 19 bytes of
  // strings, so the size is 87. Used as the first record's DataSize, 87 is more than the 77 bytes
  // left after its head.
  const std::uint32_t block = LE32(good, 448);
  // Offsets inside the records, which start at 460.
  const std::size_t data_size_of_first = 460 + 6;

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"truncated header", [](std::string& s) { s.resize(300); }},
      {"truncated data", [](std::string& s) { s.resize(s.size() - 5); }},
      {"header CRC flipped", [](std::string& s) { s[444] ^= 1; }},
      {"ID changed", [](std::string& s) { s[0] = 'k', FixHeaderCrc(s); }},
      {"block byte flipped", [](std::string& s) { s[470] ^= 1; }},
      {"block size over 4096",
       [](std::string& s) { PutLE32(s, 448, 5000), PutLE32(s, 452, ~5000u); }},
      {"block NotSize wrong", [](std::string& s) { PutLE32(s, 452, 0); }},
      {"EndOffset past the end",
       [](std::string& s) {
         // The CRC is redone, so the file is refused for its EndOffset and not for a bad sum.
         PutLE32(s, 328, static_cast<std::uint32_t>(s.size()) + 1), FixHeaderCrc(s);
       }},
      {"EndOffset inside a block", [](std::string& s) { PutLE32(s, 328, 452), FixHeaderCrc(s); }},
      {"NumRecs too large", [](std::string& s) { PutLE32(s, 324, 4), FixHeaderCrc(s); }},
      {"NumRecs too small", [](std::string& s) { PutLE32(s, 324, 2), FixHeaderCrc(s); }},
      {"NumRecs negative", [](std::string& s) { PutLE32(s, 324, 0x80000000u), FixHeaderCrc(s); }},
      {"DataSize past the data",
       [&](std::string& s) { PutLE32(s, data_size_of_first, block), FixFirstBlockCrc(s); }},
      {"DataSize negative",
       [&](std::string& s) { PutLE32(s, data_size_of_first, 0xFFFFFFF0u), FixFirstBlockCrc(s); }},
      {"string length past the record",
       [&](std::string& s) { s[470] = static_cast<char>(0xFC), FixFirstBlockCrc(s); }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    Write("unins000.dat", bytes);
    TUninstallLog loaded;
    try {
      LoadUninstallLog(dat_, loaded);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const EUninstallDataCorrupted& e) {
      EXPECT_STREQ(e.what(), "The file \"C:\\unins000.dat\" is damaged") << c.name;
    }
    // Damage found late, even in the last record, must not leave a partly filled log behind.
    EXPECT_EQ(loaded.Count(), 0) << c.name;
  }
}

// After a commit nothing can be rolled back, so the backups named first in the restore records are
// deleted. One is a file and the other a folder with contents, which must go as a whole. Only the
// ordinary delete record stays, for the later uninstall.
TEST_F(UninstallLogFile, CommitDropsRollbackRecordsAndTheirBackups) {
  Write("ks-00001.tmp", "old content");
  TUninstallLog log = MakeLog("App", 1);
  log.Add(utRollbackRestoreFile, {"C:\\ks-00001.tmp", "C:\\file.txt"}, 0);
  fs::create_directories(Host("ks-00002.tmp/sub"));
  Write("ks-00002.tmp/sub/f", "x");
  log.Add(utRollbackRestoreFile, {"C:\\ks-00002.tmp", "C:\\Dir"}, 0);
  log.Add(utRollbackDeleteRegKey, {"Software\\App"}, 0);
  log.Commit();
  EXPECT_EQ(log.Count(), 1);
  EXPECT_FALSE(fs::exists(Host("ks-00001.tmp")));
  EXPECT_FALSE(fs::exists(Host("ks-00002.tmp")));
}

}  // namespace
}  // namespace setup
