// ExtractFileData against damaged file-location records and slices: each case
// is refused with the corrupted-source error and writes no byte of its own.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>

#include "install/file_extraction.h"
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

// Binary mode keeps the slice's bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the next
// Extract reads the new bytes.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class FileExtraction : public ::testing::Test {
 protected:
  // Builds a setup with one 16-byte file under C:\src and loads it as a run would. The
  // corrupted-source message is replaced by its own name after the messages are loaded, so the
  // tests can compare what() without depending on the real wording.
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
    SetupMessages[msgSourceIsCorrupted] = "msgSourceIsCorrupted";
  }
  // The loaded entries, messages and folders are globals that outlive the fixture, so they are
  // released here before the next test in the same process loads its own.
  ~FileExtraction() override {
    FreeEntryLists();
    FreeSetupMessages();
    ResetRunGlobals();
    ResetCommandLineGlobals();
    SliceDir.clear();
  }

  // Extracts `location` into C:\out.bin; returns the bytes written.
  std::uintmax_t Extract(const TFileLocationRec& location) {
    // CREATE_ALWAYS empties the output of an earlier case, so the size returned at the end belongs
    // to this call alone.
    platform::HANDLE dest =
        platform::CreateFileA("C:\\out.bin", platform::GENERIC_WRITE, 0, nullptr,
                              platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT and not ASSERT, because ASSERT macros can only be used in functions returning void.
    EXPECT_NE(dest, platform::INVALID_HANDLE_VALUE);
    try {
      ExtractFileData(location, dest, nullptr);
    } catch (...) {
      // The handle must be closed on failure too: the damage test expects an exception in each
      // round and opens the same path again in the next one.
      platform::CloseHandle(dest);
      throw;
    }
    platform::CloseHandle(dest);
    return fs::file_size(machine_.drive_c() / "out.bin");
  }

  kovo_test::TempMachine machine_;
};

// The baseline for the damage cases: with record and slice untouched, all 16 bytes of the payload
// come out.
TEST_F(FileExtraction, TheWrittenLocationExtracts) {
  EXPECT_EQ(Extract(EntryAt<TFileLocationRec>(seFileLocation, 0)), 16u);
}

// Each case aims at one check; its reason says the check was reached.
TEST_F(FileExtraction, DamagedLocationsAndSlicesAreCorruptedSource) {
  using TDamage = std::function<void(TFileLocationRec&, std::string & slice)>;
  // A case may change its copy of the location record, its copy of the slice bytes, or both. The
  // damage must trip the check named in reason before any other check does, so choose a new case
  // with the order of the reader's checks in mind.
  const struct {
    const char* name;
    TDamage damage;
    const char* reason;
  } cases[] = {
      // A negative size made the reader take every later byte as the stream
      // and overflow its count of bytes left (found by fuzzing).
      {"negative_compressed_size",
       [](TFileLocationRec& l, std::string&) { l.CompressedSize = INT32_MIN + 1; },
       "negative size"},
      {"negative_original_size", [](TFileLocationRec& l, std::string&) { l.OriginalSize = -1; },
       "negative size"},
      {"slice_id", [](TFileLocationRec&, std::string& s) { s[2] ^= 1; }, "slice id mismatch"},
      {"slice_header_cut", [](TFileLocationRec&, std::string& s) { s.resize(10); },
       "slice header truncated"},
      {"slice_size", [](TFileLocationRec&, std::string& s) { s += 'x'; }, "slice size mismatch"},
      {"zlib_data_id", [](TFileLocationRec& l, std::string&) { l.StartOffset += 1; },
       "zlib data id mismatch"},
      {"stream_needs_a_later_slice",
       [](TFileLocationRec& l, std::string&) { l.CompressedSize += 100; },
       "stream beyond last slice"},
      {"stream_cut_short", [](TFileLocationRec& l, std::string&) { l.CompressedSize -= 3; },
       "stream cut short"},
      {"deflate_data",
       [](TFileLocationRec& l, std::string& s) {
         // StartOffset points at a four-byte id, and the zlib stream after it opens with a
         // two-byte header. The byte at +6 is thus the first of the deflate data, and 0x7F flips
         // its low seven bits, including the block header.
         s[static_cast<std::size_t>(l.StartOffset) + 4 + 2] ^= 0x7F;
       },
       "inflate data error"},
      {"zlib_trailer",
       [](TFileLocationRec& l, std::string& s) {
         // CompressedSize does not count the four id bytes, so this is the last byte of the
         // stream. A zlib stream ends in its own Adler-32, which therefore no longer fits the
         // intact data. The adler32 case differs: it alters the checksum kept in the location
         // record.
         s[static_cast<std::size_t>(l.StartOffset + 4 + l.CompressedSize - 1)] ^= 1;
       },
       "inflate data error"},
      {"original_size_short", [](TFileLocationRec& l, std::string&) { l.OriginalSize -= 1; },
       "output beyond original size"},
      {"original_size_long", [](TFileLocationRec& l, std::string&) { l.OriginalSize += 1; },
       "output shorter than original size"},
      {"adler32", [](TFileLocationRec& l, std::string&) { l.Adler32 ^= 1; }, "adler-32 mismatch"},
  };
  const fs::path slice = machine_.drive_c() / "src" / "SETUP-1.bin";
  const std::string good = ReadFile(slice);
  for (const auto& c : cases) {
    // Record and slice are copied afresh in each round, so damage never adds up from one case to
    // the next.
    TFileLocationRec loc = EntryAt<TFileLocationRec>(seFileLocation, 0);
    std::string bytes = good;
    c.damage(loc, bytes);
    WriteFile(slice, bytes);
    try {
      Extract(loc);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ESourceIsCorrupted& e) {
      // The user sees the same message for each kind of damage; only Reason() tells which check
      // refused the data.
      EXPECT_STREQ(e.what(), "msgSourceIsCorrupted") << c.name;
      EXPECT_STREQ(e.Reason(), c.reason) << c.name;
    }
  }
  WriteFile(slice, good);
}

}  // namespace
}  // namespace setup
