/*
 * Takes snapshots of a temporary machine's files and registry and checks their content, the
 * differences between two of them, and the saved file format. The tests change the machine partly
 * through host file calls and partly through the platform API, then call TakeSnapshot, which reads
 * the state at that moment. DiffSnapshots turns two snapshots into readable lines in a fixed
 * order, and LoadSnapshot reports bad input by throwing SnapshotError.
 */
#include "platform/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "temp_machine.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Writes directly on the host, past the platform's file calls. The temporary stream closes at the
// end of the statement, so the bytes are on disk before a snapshot follows.
void WriteHostFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Creates the key if needed and stores the text with its NUL. An empty name writes the default
// value, which a diff shows as @.
void SetString(HKEY root, const char* path, const char* name, const std::string& text,
               DWORD type = REG_SZ) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// Compares paths exactly, case included. The pointer leads into the snapshot's own list, so the
// snapshot must outlive it.
const SnapshotFile* FindFile(const Snapshot& s, const std::string& path) {
  for (auto& f : s.files)
    if (f.path == path) return &f;
  return nullptr;
}

TEST(Snapshot, RecordsFilesWithTheirHashAndLeavesBookkeepingOut) {
  kovo_test::TempMachine machine;
  std::string million(1000000, 'a');
  // Known SHA-256 digests for no input, a short input, and one long enough to span many hash
  // blocks.
  const struct {
    const char* name;
    std::string bytes;
    const char* sha256;
  } cases[] = {
      {"empty.txt", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc.txt", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"million.bin", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (auto& c : cases) WriteHostFile(machine.drive_c() / "Data" / c.name, c.bytes);
  Snapshot s = TakeSnapshot();
  for (auto& c : cases) {
    const SnapshotFile* f = FindFile(s, std::string("C:\\Data\\") + c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->sha256, c.sha256) << c.name;
    EXPECT_EQ(f->size, c.bytes.size());
    EXPECT_GT(f->write_time, 0);
  }
  // Folders are entries in the same list as files, marked by their directory flag.
  const SnapshotFile* dir = FindFile(s, "C:\\Data");
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(dir->directory);
  EXPECT_TRUE(dir->attributes & FILE_ATTRIBUTE_DIRECTORY);
  for (auto& f : s.files) {
    EXPECT_EQ(f.path.find("registry.db"), std::string::npos) << f.path;
    EXPECT_EQ(f.path.find("journal"), std::string::npos) << f.path;
  }
  EXPECT_NE(std::find(s.keys.begin(), s.keys.end(), "HKEY_LOCAL_MACHINE\\Software"), s.keys.end());
}

TEST(Snapshot, ADriveOnTheMachineRootStillLeavesBookkeepingOut) {
  kovo_test::TempMachine machine;
  // Maps D: to the machine's own root folder, so its bookkeeping files would be visible as
  // ordinary files of that drive.
  CurrentMachine().SetSetting("Drives", "D", "fixed,0,0,.");
  WriteHostFile(machine.root() / "extra.txt", "x");
  SetString(HKEY_CURRENT_USER, "Software\\Kovo", "v", "1");  // registry.db and its WAL exist
  Snapshot s = TakeSnapshot();
  // The exclusion has to be limited to bookkeeping: an ordinary file in the same folder is still
  // recorded.
  EXPECT_NE(FindFile(s, "D:\\extra.txt"), nullptr);
  for (auto& f : s.files) {
    if (f.path.rfind("D:", 0) != 0) continue;
    for (const char* own : {"registry.db", "machine.ini", "journal", "D:\\drives"})
      EXPECT_EQ(f.path.find(own), std::string::npos) << f.path;
  }
}

TEST(Snapshot, DiffNamesEveryChangeOnce) {
  kovo_test::TempMachine machine;
  const fs::path c = machine.drive_c();
  WriteHostFile(c / "keep.txt", "same");
  WriteHostFile(c / "edit.txt", "old");
  WriteHostFile(c / "flags.txt", "x");
  WriteHostFile(c / "gone.txt", "bye");
  WriteHostFile(c / "rewritten.txt", "same bytes");
  // Dated two days back so that rewriting the file later surely gives another time, however coarse
  // the file system's clock is.
  fs::last_write_time(c / "rewritten.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  fs::create_directories(c / "OldDir");
  SetString(HKEY_CURRENT_USER, "Software\\App", "Changed", "1");
  SetString(HKEY_CURRENT_USER, "Software\\App", "Removed", "r");
  SetString(HKEY_CURRENT_USER, "Software\\App", "Typed", "%x%");
  SetString(HKEY_CURRENT_USER, "Software\\Dropped", "v", "d");
  const Snapshot before = TakeSnapshot();
  EXPECT_TRUE(DiffSnapshots(before, TakeSnapshot()).empty()) << "nothing changed yet";

  // From "old" to "newer" is 3 to 5 bytes, the size change expected below.
  WriteHostFile(c / "edit.txt", "newer");
  // The bytes stay the same and only the write time moves, so the plain diff must leave this file
  // out.
  WriteHostFile(c / "rewritten.txt", "same bytes");
  ASSERT_TRUE(SetFileAttributesA("C:\\flags.txt", FILE_ATTRIBUTE_READONLY));
  fs::remove(c / "gone.txt");
  fs::remove(c / "OldDir");
  WriteHostFile(c / "New Dir" / "added.txt", "hi");
  SetString(HKEY_CURRENT_USER, "Software\\App", "changed", "2");  // other case, same value
  SetString(HKEY_CURRENT_USER, "Software\\App", "Added", "a");
  // The same bytes as another type are a change.
  SetString(HKEY_CURRENT_USER, "Software\\App", "Typed", "%x%", REG_EXPAND_SZ);
  HKEY app = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &app), 0);
  ASSERT_EQ(RegDeleteValueA(app, "Removed"), ERROR_SUCCESS);
  RegCloseKey(app);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Dropped"), ERROR_SUCCESS);
  SetString(HKEY_CURRENT_USER, "Software\\Fresh", "", "f");

  const Snapshot after = TakeSnapshot();
  // Files come before the registry, sorted without regard to case: gone.txt stands before New Dir.
  // A key's own line precedes those of its values, and HKEY_CURRENT_USER appears as
  // HKEY_USERS\User. The REG_EXPAND_SZ text %x% is shown as its bytes 25,78,25 and the closing 00.
  std::vector<std::string> want = {
      "changed file C:\\edit.txt: size 3 -> 5, content",
      "changed file C:\\flags.txt: attributes A -> R",
      "removed file C:\\gone.txt",
      "added directory C:\\New Dir",
      "added file C:\\New Dir\\added.txt",
      "removed directory C:\\OldDir",
      "added value HKEY_USERS\\User\\Software\\App: \"Added\"=\"a\"",
      "changed value HKEY_USERS\\User\\Software\\App: \"Changed\"=\"1\" -> \"Changed\"=\"2\"",
      "removed value HKEY_USERS\\User\\Software\\App: \"Removed\"=\"r\"",
      "changed value HKEY_USERS\\User\\Software\\App: \"Typed\"=\"%x%\" -> "
      "\"Typed\"=hex(2):25,78,25,00",
      "removed key HKEY_USERS\\User\\Software\\Dropped",
      "removed value HKEY_USERS\\User\\Software\\Dropped: \"v\"=\"d\"",
      "added key HKEY_USERS\\User\\Software\\Fresh",
      "added value HKEY_USERS\\User\\Software\\Fresh: @=\"f\"",
  };
  EXPECT_EQ(DiffSnapshots(before, after), want);

  // Last-write times count only when asked for: then the file rewritten with
  // its old bytes is a change too.
  want[0] = "changed file C:\\edit.txt: size 3 -> 5, content, time";
  // Six file and folder lines stand before the registry lines, at indexes 0 to 5, so index 6 puts
  // rewritten.txt after OldDir and ahead of the first value.
  want.insert(want.begin() + 6, "changed file C:\\rewritten.txt: time");
  EXPECT_EQ(DiffSnapshots(before, after, {.times = true}), want);
}

TEST(Snapshot, SavedFileLoadsBackExactly) {
  kovo_test::TempMachine machine;
  // The saved format separates fields with tabs, ends records with newlines and escapes with
  // percent signs, so names and data here contain these characters. The literal %41 in the key
  // name must not come back as A.
  WriteHostFile(machine.drive_c() / "odd %name.txt", "x");
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Odd\tKey %41", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The explicit length is needed because the data begins with a NUL, which would otherwise end
  // the string at once.
  const std::string bytes("\0\n\t%\xff", 5);
  ASSERT_EQ(RegSetValueExA(k, "line\nbreak\tname", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(bytes.data()), 5),
            ERROR_SUCCESS);
  RegCloseKey(k);

  const Snapshot taken = TakeSnapshot();
  // The snapshot is saved to a temporary folder of its own, not to a drive of the machine it
  // describes.
  const fs::path file = kovo_test::MakeTempDir("snap") / "machine.snap";
  SaveSnapshot(taken, file);
  const Snapshot loaded = LoadSnapshot(file);
  // The diff ignores write times by default, so this shows equal content, not equal times. The
  // counts, keys and raw value bytes are compared separately below.
  EXPECT_TRUE(DiffSnapshots(taken, loaded).empty());
  EXPECT_EQ(loaded.files.size(), taken.files.size());
  EXPECT_EQ(loaded.keys, taken.keys);
  // Stays false both when the value is missing and when its bytes differ.
  bool found = false;
  for (auto& v : loaded.values)
    if (v.value.name == "line\nbreak\tname") found = v.value.data == bytes;
  EXPECT_TRUE(found);
}

TEST(Snapshot, DamagedFilesAreRefused) {
  const fs::path dir = kovo_test::MakeTempDir("snapbad");
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"not a snapshot", "hello\n", "is not a machine snapshot"},
      {"unknown record", "KOVO-SNAPSHOT 1\nX\tC:\\a\n", "line 2: damaged"},
      {"short file record", "KOVO-SNAPSHOT 1\nF\tC:\\a\t20\t1\n", "line 2: damaged"},
      {"bad size", "KOVO-SNAPSHOT 1\nF\tC:\\a\t20\tten\t0\t\n", "line 2: bad number"},
      {"signed size", "KOVO-SNAPSHOT 1\nF\tC:\\a\t20\t -5\t0\t\n", "line 2: bad number"},
      {"time past its field", "KOVO-SNAPSHOT 1\nF\tC:\\a\t20\t1\t9223372036854775808\t\n",
       "line 2: bad number"},
      {"bad escape", "KOVO-SNAPSHOT 1\nK\tHKEY_USERS\\%zz\n", "line 2: bad escape"},
      {"odd value data", "KOVO-SNAPSHOT 1\nV\tHKEY_USERS\tv\t3\tabc\n", "line 2: bad data"},
  };
  for (auto& c : cases) {
    const fs::path file = dir / "bad.snap";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    try {
      LoadSnapshot(file);
      // Reached only when the damaged text was accepted. An exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SnapshotError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // A file that cannot be opened gives the same exception type as a damaged one, so callers need a
  // single handler.
  EXPECT_THROW(LoadSnapshot(dir / "missing.snap"), SnapshotError);
}

}  // namespace
