// Extracting files of the setup into {tmp}: slices, the loader's file, and
// every way the data can be damaged.
#include "install/file_extraction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/time.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"
#include "test_services.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// The same n and seed give the same bytes, so a test rebuilds the expected content by calling this
// again instead of keeping a copy. The unsigned multiplication wraps at 32 bits, which is well
// defined.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);  // poorly compressible, so slices really split
  }
  return s;
}

// Each test fills project_ through AddFile, calls WriteAndLoad to turn it into files on the test
// machine and loaded entry lists, and then extracts. Changes to project_ after WriteAndLoad have
// no effect on what is loaded.
class TemporaryFiles : public ::testing::Test {
 protected:
  TemporaryFiles() {
    GetWindowsVersion();
    project_ = mksetup::DefaultProject();
    fs::create_directories(machine_.drive_c() / "tmpx");
    // This is the same folder the line above makes on the host side, so ReadTmp and TmpHas see
    // what extraction writes here.
    TempInstallDir = "C:\\tmpx";
  }
  // The loaded entries, messages and run settings are globals that outlive the fixture and would
  // leak into the next test. SliceDir needs its own reset because the disk prompt test leaves it
  // at another folder.
  ~TemporaryFiles() override {
    FreeEntryLists();
    FreeSetupMessages();
    ResetRunGlobals();
    ResetCommandLineGlobals();
    SliceDir.clear();
  }

  // Adds a file entry together with its data. The caller may still change the returned entry, for
  // example its attributes, until WriteAndLoad writes the project.
  TFileEntryRec& AddFile(const std::string& dest, std::string data) {
    auto& entry = project_.Add<TFileEntryRec>(seFile);
    entry.DestName = dest;
    entry.MinVersion = {0x04000000u, 0x04000000u, 0};  // else dropped as not for this Windows
    // Read before the push_back below, so the size is the index the payload is about to get: 0 for
    // the first file, 1 for the second.
    entry.LocationEntry = static_cast<std::int32_t>(project_.Files.size());
    mksetup::TFilePayload payload;
    payload.Data = std::move(data);
    // 2001-02-03 04:05:06 local time.
    platform::SYSTEMTIME st;
    st.wYear = 2001, st.wMonth = 2, st.wDay = 3, st.wHour = 4, st.wMinute = 5, st.wSecond = 6;
    platform::SystemTimeToFileTime(&st, &payload.Location.TimeStamp);
    project_.Files.push_back(std::move(payload));
    return entry;
  }

  // Writes the setup into C:\src (or its DISKn folders) and loads it.
  void WriteAndLoad() {
    fs::path dir = mksetup::WriteSetupFolder(project_, machine_.drive_c() / "src", "");
    // The returned folder is src itself or a disk folder inside it. A result ending in DISK1 gives
    // C:\src\DISK1, while one ending in src gives plain C:\src.
    SourceDir =
        "C:\\src" + std::string(dir.filename() == "src" ? "" : "\\" + dir.filename().string());
    LoadSetupData(SourceDir + "\\SETUP.0", 0, false);
    LoadSetupMessages(SourceDir + "\\SETUP.MSG", 0, platform::FILE_SHARE_READ);
  }

  // A file that cannot be opened also reads as an empty string, so presence is a question for
  // TmpHas.
  std::string ReadTmp(const std::string& name) {
    std::ifstream in(machine_.drive_c() / "tmpx" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool TmpHas(const std::string& name) { return fs::exists(machine_.drive_c() / "tmpx" / name); }

  // Flips bits of one byte in place and keeps the file length. XOR with a nonzero value changes
  // whatever byte is there, so the damage cannot be a no-op.
  void Damage(const std::string& slice, std::int64_t offset) {
    fs::path p = machine_.drive_c() / "src" / slice;
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(offset);
    char c;
    f.get(c);
    // Reading moved the position on by one, and a file stream needs a seek between a read and a
    // write.
    f.seekp(offset);
    f.put(static_cast<char>(c ^ 0x55));
  }

  kovo_test::TempMachine machine_;
  kovo_test::TestServices services_;
  mksetup::TSetupProject project_;
};

// The requested names differ from the entries in case, and one follows a space after the comma.
// They match on the last part of DestName, without the {app} folder.
TEST_F(TemporaryFiles, ExtractsListedFilesWithTimeAndAttributes) {
  AddFile("{app}\\readme.txt", "Read me!");
  AddFile("{app}\\Other.DLL", Pattern(100000, 1)).Attribs = platform::FILE_ATTRIBUTE_READONLY;
  AddFile("{app}\\skipped.txt", "not listed");
  AddFile("{app}\\empty.txt", "");
  WriteAndLoad();
  EXPECT_TRUE(ExtractTemporaryFiles("README.TXT, other.dll,empty.txt"));
  EXPECT_EQ(ReadTmp("readme.txt"), "Read me!");
  EXPECT_TRUE(ReadTmp("Other.DLL") == Pattern(100000, 1));
  EXPECT_EQ(ReadTmp("empty.txt"), "");
  EXPECT_FALSE(TmpHas("skipped.txt"));
  EXPECT_EQ(platform::GetFileAttributesA("C:\\tmpx\\Other.DLL") & platform::FILE_ATTRIBUTE_READONLY,
            platform::FILE_ATTRIBUTE_READONLY);

  platform::HANDLE h = platform::CreateFileA("C:\\tmpx\\readme.txt", platform::GENERIC_READ,
                                             platform::FILE_SHARE_READ, nullptr,
                                             platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, platform::INVALID_HANDLE_VALUE);
  platform::FILETIME created, written, local;
  ASSERT_TRUE(platform::GetFileTime(h, &created, nullptr, &written));
  platform::CloseHandle(h);
  // GetFileTime reports UTC, but the entry keeps local time, so the written time is converted
  // before the two are compared.
  ASSERT_TRUE(platform::FileTimeToLocalFileTime(&written, &local));
  const platform::FILETIME& stamp = EntryAt<TFileLocationRec>(seFileLocation, 0).TimeStamp;
  EXPECT_EQ(platform::FileTimeToUInt64(local), platform::FileTimeToUInt64(stamp));
  EXPECT_EQ(platform::FileTimeToUInt64(created), platform::FileTimeToUInt64(written));
}

TEST_F(TemporaryFiles, AStreamSplitOverThreeSlices) {
  project_.Compression = 0;  // stored deflate blocks: sizes are predictable
  project_.DiskSliceSize = 5000;
  AddFile("{app}\\big.bin", Pattern(11000, 2));
  WriteAndLoad();
  const auto& loc = EntryAt<TFileLocationRec>(seFileLocation, 0);
  // With 5000 bytes a slice, 11000 stored bytes need at least three slices. Without this check the
  // test could pass on a stream that never crosses two boundaries.
  ASSERT_GE(loc.LastSlice - loc.FirstSlice, 2);
  EXPECT_TRUE(ExtractTemporaryFiles("big.bin"));
  EXPECT_TRUE(ReadTmp("big.bin") == Pattern(11000, 2));
}

// 9000 stored bytes in slices of 4000 take three slices, and one slice per disk spreads them over
// DISK1 to DISK3.
TEST_F(TemporaryFiles, SlicesInDiskFolders) {
  project_.Compression = 0;
  project_.DiskSliceSize = 4000;
  project_.SlicesPerDisk = 1;
  AddFile("{app}\\big.bin", Pattern(9000, 3));
  WriteAndLoad();
  ASSERT_EQ(SourceDir, "C:\\src\\DISK1");
  EXPECT_TRUE(ExtractTemporaryFiles("big.bin"));  // ..\DISK2\ and ..\DISK3\ beside DISK1
  EXPECT_TRUE(ReadTmp("big.bin") == Pattern(9000, 3));
}

TEST_F(TemporaryFiles, TheDiskPromptMovesTheSliceFolder) {
  project_.Compression = 0;
  project_.DiskSliceSize = 4000;
  AddFile("{app}\\big.bin", Pattern(9000, 4));
  WriteAndLoad();
  fs::create_directories(machine_.drive_c() / "elsewhere");
  // Slice 1 stays in C:\src, so extraction starts normally and first misses a slice in the middle
  // of the stream.
  for (int n = 2; n <= 3; ++n)
    fs::rename(machine_.drive_c() / "src" / ("SETUP-" + std::to_string(n) + ".bin"),
               machine_.drive_c() / "elsewhere" / ("SETUP-" + std::to_string(n) + ".bin"));
  std::vector<int> asked;
  services_.disks.select = [&](int disk, const std::string& name, std::string& path) {
    asked.push_back(disk);
    EXPECT_EQ(name, "SETUP-" + std::to_string(disk) + ".bin");
    EXPECT_EQ(path, "C:\\src");
    // The path is passed by reference: the handler replaces the folder that was searched and
    // returns true to continue.
    path = "C:\\elsewhere\\";
    return true;
  };
  EXPECT_TRUE(ExtractTemporaryFiles("big.bin"));
  EXPECT_EQ(asked, std::vector<int>{2});  // slice 3 is then found in the new folder
  EXPECT_EQ(SliceDir, "C:\\elsewhere\\");
  EXPECT_TRUE(ReadTmp("big.bin") == Pattern(9000, 4));
}

// No select handler is installed here, so the missing slice has to end in a false result.
TEST_F(TemporaryFiles, MissingSliceWithoutAPromptFails) {
  AddFile("{app}\\a.txt", "a");
  WriteAndLoad();
  fs::remove(machine_.drive_c() / "src" / "SETUP-1.bin");
  EXPECT_FALSE(ExtractTemporaryFiles("a.txt"));
  EXPECT_FALSE(TmpHas("a.txt"));
}

TEST_F(TemporaryFiles, DamagedDataFailsAndLeavesNothing) {
  struct Case {
    const char* what;
    // Only 2 and 300 are used as plain offsets. The values 13, -1 and -2 pick a branch below that
    // works out its own position.
    std::int64_t offset;  // into SETUP-1.bin; -1 = the size field grows by one byte
  };
  for (const Case& c : std::initializer_list<Case>{
           {"slice signature", 2},
           {"zlb signature", 13},
           {"compressed data", 300},
           {"adler trailer", -2},
           {"slice size", -1},
       }) {
    // Every case starts from a fresh project and writes the setup again, so damage from the
    // previous case does not carry over.
    project_ = mksetup::DefaultProject();
    AddFile("{app}\\first.txt", "first");
    AddFile("{app}\\data.bin", Pattern(2000, 5));
    AddFile("{app}\\after.txt", "after");
    WriteAndLoad();
    const std::string slice = "SETUP-1.bin";
    const auto size = static_cast<std::int64_t>(fs::file_size(machine_.drive_c() / "src" / slice));
    if (c.offset == -1) {
      // All earlier bytes stay intact; only the length of the slice changes.
      std::ofstream(machine_.drive_c() / "src" / slice, std::ios::app | std::ios::binary) << 'x';
    } else if (c.offset == -2) {
      const auto& loc = EntryAt<TFileLocationRec>(seFileLocation, 1);
      // Four signature bytes precede the compressed data. With StartOffset 100 and CompressedSize
      // 50, the data covers 104 to 153, and 153 is the last byte of the zlib stream, inside its
      // Adler-32 checksum.
      Damage(slice, loc.StartOffset + 4 + loc.CompressedSize - 1);
    } else if (c.offset == 13) {
      Damage(slice, EntryAt<TFileLocationRec>(seFileLocation, 1).StartOffset + 1);
    } else {
      ASSERT_LT(c.offset, size);
      Damage(slice, c.offset);
    }
    EXPECT_FALSE(ExtractTemporaryFiles("data.bin,after.txt")) << c.what;
    EXPECT_FALSE(TmpHas("data.bin")) << c.what;
    EXPECT_FALSE(TmpHas("after.txt")) << c.what << ": stops at the first failure";
    // The lists are globals, so they are emptied before the next round loads its own.
    FreeEntryLists();
  }
}

TEST_F(TemporaryFiles, FromTheLoaderFile) {
  AddFile("{app}\\inside.txt", "from the loader");
  const mksetup::TLoaderOffsets off =
      mksetup::WriteLoaderFile(project_, machine_.drive_c() / "ldr" / "setup.exe");
  // Setup data and file data both sit inside one executable here, at the two offsets
  // WriteLoaderFile returned. The mode, file name and file data offset are set before extraction,
  // which takes no such arguments itself.
  SetupLdrMode = true;
  SetupLdrOriginalFilename = "C:\\ldr\\setup.exe";
  SetupLdrFileDataOffset = static_cast<std::int32_t>(off.FileData);
  SourceDir = "C:\\ldr";
  LoadSetupData(SetupLdrOriginalFilename, off.SetupData, true);
  EXPECT_TRUE(ExtractTemporaryFiles("inside.txt"));
  EXPECT_EQ(ReadTmp("inside.txt"), "from the loader");
}

}  // namespace
}  // namespace setup
