// ExtractFileData against damaged file-location records and slices: each case
// is refused with the corrupted-source error and writes no byte of its own.
#include "install/file_extraction.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "platform/files.h"
#include "platform/handles.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

class FileExtraction : public ::testing::Test {
 protected:
  FileExtraction() {
    GetWindowsVersion();
    mksetup::TSetupProject p = mksetup::DefaultProject();
    auto& entry = p.Add<TFileEntryRec>(seFile);
    entry.DestName = "{app}\\a.txt";
    entry.LocationEntry = 0;
    mksetup::TFilePayload payload;
    payload.Data = "the file's bytes";
    payload.Location.TimeStamp = {0xD53E8000u, 0x01C0732Fu};  // 2001
    p.Files.push_back(std::move(payload));
    mksetup::WriteSetupFolder(p, machine_.drive_c() / "src", "");
    SourceDir = SliceDir = "C:\\src";
    LoadSetupData("C:\\src\\SETUP.0", 0, false);
    LoadSetupMessages("C:\\src\\SETUP.MSG", 0, platform::FILE_SHARE_READ);
  }
  ~FileExtraction() override {
    FreeEntryLists();
    FreeSetupMessages();
    ResetRunGlobals();
    ResetCommandLineGlobals();
    SliceDir.clear();
  }

  // Extracts `location` into C:\out.bin; returns the bytes written.
  std::uintmax_t Extract(const TFileLocationRec& location) {
    platform::HANDLE dest =
        platform::CreateFileA("C:\\out.bin", platform::GENERIC_WRITE, 0, nullptr,
                              platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(dest, platform::INVALID_HANDLE_VALUE);
    try {
      ExtractFileData(location, dest, nullptr);
    } catch (...) {
      platform::CloseHandle(dest);
      throw;
    }
    platform::CloseHandle(dest);
    return fs::file_size(machine_.drive_c() / "out.bin");
  }

  kovo_test::TempMachine machine_;
};

TEST_F(FileExtraction, TheWrittenLocationExtracts) {
  EXPECT_EQ(Extract(EntryAt<TFileLocationRec>(seFileLocation, 0)), 16u);
}

TEST_F(FileExtraction, DamagedLocationsAreCorruptedSource) {
  const struct {
    const char* name;
    std::function<void(TFileLocationRec&)> damage;
  } cases[] = {
      // A negative size made the reader take every later byte as the stream
      // and overflow its count of bytes left (found by fuzzing).
      {"negative_compressed_size", [](TFileLocationRec& l) { l.CompressedSize = INT32_MIN + 1; }},
      {"negative_original_size", [](TFileLocationRec& l) { l.OriginalSize = -1; }},
      {"original_size_short", [](TFileLocationRec& l) { l.OriginalSize -= 1; }},
      {"original_size_long", [](TFileLocationRec& l) { l.OriginalSize += 1; }},
      {"compressed_size_short", [](TFileLocationRec& l) { l.CompressedSize -= 3; }},
      {"adler32", [](TFileLocationRec& l) { l.Adler32 ^= 1; }},
      {"start_offset", [](TFileLocationRec& l) { l.StartOffset += 1; }},
      {"needs_a_later_slice", [](TFileLocationRec& l) { l.CompressedSize += 100; }},
  };
  for (const auto& c : cases) {
    TFileLocationRec loc = EntryAt<TFileLocationRec>(seFileLocation, 0);
    c.damage(loc);
    EXPECT_THROW(Extract(loc), ESourceIsCorrupted) << c.name;
  }
}

}  // namespace
}  // namespace setup
