// The copy step's plain decisions: new files, copy modes, confirmation,
// read-only files, attributes and times, shared locations, external files,
// the uninstaller's destination; each case then rolled back to exactly the
// machine before.
#include "install/file_rules.h"

#include <gtest/gtest.h>

#include <cctype>

#include "install/uninstall_log.h"
#include "install_fixture.h"
#include "startup/install_support.h"

namespace setup::test {
namespace {

// One row holds the state before the copy, the entry's mode and options, the answers to give to
// message boxes in order, and the expected outcome.
struct FileCase {
  const char* name;
  bool existed;
  bool read_only;
  TSetupFileCopyMode mode;
  std::vector<TSetupFileOption> options;
  std::vector<int> answers;
  bool written;
  std::size_t boxes;
  // Expected record types in log order; the comparison is on the whole list, so an extra or
  // swapped record fails too.
  std::vector<std::uint16_t> records;
};

// A new file also needs C:\App created, hence the leading utDeleteDirOrFiles. For an existing file
// the folder is already there, and the first record is the one that restores the old content. Rows
// that write nothing expect an empty log, and the never-uninstall row swaps utDeleteFile for a
// record that acts on rollback only.
const FileCase kFileCases[] = {
    {"new file", false, false, cmNormal, {}, {}, true, 0, {utDeleteDirOrFiles, utDeleteFile}},
    {"existing, normal",
     true,
     false,
     cmNormal,
     {},
     {},
     true,
     0,
     {utRollbackRestoreFile, utDeleteFile}},
    {"existing, only if it does not exist", true, false, cmOnlyIfDoesntExist, {}, {}, false, 0, {}},
    {"existing, always overwrite",
     true,
     false,
     cmAlwaysOverwrite,
     {},
     {},
     true,
     0,
     {utRollbackRestoreFile, utDeleteFile}},
    {"missing, only if it exists",
     false,
     false,
     cmNormal,
     {foOnlyIfDestFileExists},
     {},
     false,
     0,
     {}},
    {"confirm, No keeps it",
     true,
     false,
     cmNormal,
     {foConfirmOverwrite},
     {platform::IDNO},
     false,
     1,
     {}},
    {"confirm, Yes writes",
     true,
     false,
     cmNormal,
     {foConfirmOverwrite},
     {platform::IDYES},
     true,
     1,
     {utRollbackRestoreFile, utDeleteFile}},
    {"read-only, Ignore keeps it", true, true, cmNormal, {}, {platform::IDIGNORE}, false, 1, {}},
    {"read-only, Retry writes",
     true,
     true,
     cmNormal,
     {},
     {platform::IDRETRY},
     true,
     1,
     {utRollbackRestoreFile, utDeleteFile}},
    {"read-only with overwrite option",
     true,
     true,
     cmNormal,
     {foOverwriteReadOnly},
     {},
     true,
     0,
     {utRollbackRestoreFile, utDeleteFile}},
    {"never uninstall",
     false,
     false,
     cmNormal,
     {foUninsNeverUninstall},
     {},
     true,
     0,
     {utDeleteDirOrFiles, utRollbackDeleteFile}},
};

// GoogleTest finds this by name and prints the case's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileRules : public InstallFixture, public ::testing::WithParamInterface<FileCase> {
 protected:
  // The run holds only a pointer, so progress_ has to live as long as run_; as members of one
  // fixture they do.
  FileRules() { run_.Progress = &progress_; }

  std::vector<std::uint16_t> Types() {
    std::vector<std::uint16_t> t;
    for (const auto& r : run_.UninstLog.Records) t.push_back(r.Typ);
    return t;
  }
  // Undoes everything in the log and then expects no difference from the snapshot. The snapshot
  // must therefore be taken after the test has prepared its files and before anything is copied.
  void RollBackToBefore(const platform::Snapshot& before) {
    run_.UninstLog.PerformUninstall(false, {});
    EXPECT_EQ(Changes(before), std::vector<std::string>{});
  }

  TInstallRun run_;
  TRecordingProgress progress_;
};

TEST_P(FileRules, DecidesAndRollsBack) {
  const FileCase& c = GetParam();
  auto& entry = AddFile("{app}\\file.txt", "new content");
  entry.CopyMode = c.mode;
  entry.Attribs = platform::FILE_ATTRIBUTE_HIDDEN;
  // Mode, attributes and options are set before WriteAndLoad, because the copy step works from the
  // loaded entries.
  for (TSetupFileOption o : c.options) entry.Options.Include(o);
  WriteAndLoad();
  if (c.existed) {
    Write("C:\\App\\file.txt", "old content");
    if (c.read_only)
      platform::SetFileAttributesA("C:\\App\\file.txt", platform::FILE_ATTRIBUTE_READONLY);
  }
  answers_.assign(c.answers.begin(), c.answers.end());
  // Taken after the old file is in place, so the rollback has to bring back its content and its
  // read-only attribute as well.
  const platform::Snapshot before = platform::TakeSnapshot();

  CopyFiles(run_);

  EXPECT_EQ(boxes_.size(), c.boxes);
  EXPECT_EQ(Exists("C:\\App\\file.txt"), c.existed || c.written);
  if (c.existed || c.written) {
    EXPECT_EQ(Read("C:\\App\\file.txt"), c.written ? "new content" : "old content");
  }
  EXPECT_EQ(Types(), c.records);
  if (c.written) {
    // The archive bit is left out because writing a file may set it. Comparing the rest for
    // equality also shows that an old read-only attribute is gone.
    EXPECT_EQ(platform::GetFileAttributesA("C:\\App\\file.txt") & ~platform::FILE_ATTRIBUTE_ARCHIVE,
              platform::FILE_ATTRIBUTE_HIDDEN);
    platform::FILETIME local;
    ASSERT_TRUE(GetLocalFileTime("C:\\App\\file.txt", local));
    platform::SYSTEMTIME st;
    platform::FileTimeToSystemTime(&local, &st);
    EXPECT_EQ(st.wYear, 2001);
    EXPECT_EQ(st.wSecond, 6);
    // When a file was replaced, the last record is utDeleteFile, and its extra data has to note
    // that the file was there before.
    if (!run_.UninstLog.Records.empty() && c.existed) {
      EXPECT_EQ(run_.UninstLog.Records.back().ExtraData, utDeleteFile_ExistedBeforeInstall);
    }
  }
  // The gauge counts the file once, written or not.
  EXPECT_EQ(run_.ProgressPosition, EntryAt<TFileLocationRec>(seFileLocation, 0).CompressedSize);
  // No temporary or backup file is left beside it.
  int files = 0;
  // A row that neither had nor wrote the file can leave no folder at all, and the directory
  // iterator would throw on it.
  if (Exists("C:\\App"))
    for (const auto& f : fs::directory_iterator(Host("C:\\App"))) {
      (void)f;
      ++files;
    }
  // Replacing an old file gives 2, the new file plus the backup. An untouched old file or a
  // brand-new one gives 1, and a skipped missing file gives 0.
  EXPECT_EQ(files, c.existed || c.written ? 1 + (c.existed && c.written ? 1 : 0) : 0)
      << "only the file and, until commit, the old one's backup";

  RollBackToBefore(before);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "new file" becomes
// new_file. Row names must stay distinct after that replacement.
INSTANTIATE_TEST_SUITE_P(Cases, FileRules, ::testing::ValuesIn(kFileCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Reuses the run, the progress recorder and the rollback helper for tests outside the table. These
// have no parameter, so they must not call GetParam.
class FileSources : public FileRules {};

TEST_F(FileSources, ASecondEntryOfTheSameDataIsCopiedFromTheFirst) {
  AddFile("{app}\\one.dat", Pattern(200000, 3));
  auto& two = Add<TFileEntryRec>(seFile);
  two.DestName = "{app}\\sub\\two.dat";
  two.LocationEntry = 0;
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  // The slice is gone after the first file: the second cannot be extracted.
  TCopyFilesState state;
  // Calling ProcessFileEntry directly means the test sizes this list itself: one slot for each
  // file location, and both entries share location 0. The first call stores its destination there,
  // and the second copies from that path.
  state.InstalledDataFiles.resize(1);
  ProcessFileEntry(run_, EntryAt<TFileEntryRec>(seFile, 0), "", "", state);
  EXPECT_EQ(state.InstalledDataFiles[0], "C:\\App\\one.dat");
  fs::remove(Host("C:\\src\\SETUP-1.bin"));
  ProcessFileEntry(run_, EntryAt<TFileEntryRec>(seFile, 1), "", "", state);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(Read("C:\\App\\sub\\two.dat") == Pattern(200000, 3));
  RollBackToBefore(before);
}

TEST_F(FileSources, ExternalFilesFollowTheirPattern) {
  Write("C:\\ext\\a.txt", "A");
  Write("C:\\ext\\b.txt", "BB");
  Write("C:\\ext\\c.doc", "C");
  // A folder whose name fits *.txt, to show that the pattern picks up files only.
  fs::create_directories(Host("C:\\ext\\dir.txt"));
  auto& all = Add<TFileEntryRec>(seFile);
  all.SourceFilename = "C:\\ext\\*.txt";
  // With a wildcard, each file keeps its own name and only the folder part of DestName counts. The
  // entry below sets foCustomDestName, so its last part is used as the new name.
  all.DestName = "{app}\\ignored";
  // The two matching files hold 1 and 2 bytes.
  all.ExternalSize = 3;
  auto& renamed = Add<TFileEntryRec>(seFile);
  renamed.SourceFilename = "C:\\ext\\c.doc";
  renamed.DestName = "{app}\\docs\\renamed.doc";
  renamed.Options.Include(foCustomDestName);
  auto& optional = Add<TFileEntryRec>(seFile);
  optional.SourceFilename = "C:\\ext\\none.*";
  optional.DestName = "{app}\\none";
  optional.Options.Include(foSkipIfSourceDoesntExist);
  auto& missing = Add<TFileEntryRec>(seFile);
  missing.SourceFilename = "C:\\ext\\missing.txt";
  missing.DestName = "{app}\\missing.txt";
  WriteAndLoad();
  const platform::Snapshot before = platform::TakeSnapshot();
  answers_ = {platform::IDIGNORE};

  CopyFiles(run_);

  EXPECT_EQ(Read("C:\\App\\a.txt"), "A");
  EXPECT_EQ(Read("C:\\App\\b.txt"), "BB");
  EXPECT_FALSE(Exists("C:\\App\\dir.txt"));
  EXPECT_EQ(Read("C:\\App\\docs\\renamed.doc"), "C");
  ASSERT_EQ(boxes_.size(), 1u);  // only the missing file, not the optional one
  EXPECT_NE(boxes_[0].text.find("C:\\ext\\missing.txt"), std::string::npos);
  RollBackToBefore(before);
}

// In the first run the name is free, so the file is written there and the state becomes 1. In the
// second run the name is taken: the old program stays untouched, the new one waits under a
// temporary name, and the state becomes 2.
TEST_F(FileSources, TheUninstallerGoesToItsChosenNameAndWaitsWhenOneIsThere) {
  auto& exe = AddFile("{app}\\ignored.exe", "new uninstaller");
  exe.FileType = ftUninstExe;
  WriteAndLoad();
  run_.UninstallExeFilename = "C:\\App\\unins000.exe";

  CopyFiles(run_);
  EXPECT_EQ(run_.UninstallExeState, 1);
  EXPECT_EQ(Read("C:\\App\\unins000.exe"), "new uninstaller");
  EXPECT_TRUE(run_.UninstallTempExeFilename.empty());

  TInstallRun second;
  second.Progress = &progress_;
  second.UninstallExeFilename = "C:\\App\\unins000.exe";
  // Different content from what the first run wrote, so the check below can tell whether the
  // second run replaced it.
  Write("C:\\App\\unins000.exe", "running uninstaller");
  CopyFiles(second);
  EXPECT_EQ(second.UninstallExeState, 2);
  EXPECT_EQ(Read("C:\\App\\unins000.exe"), "running uninstaller");
  ASSERT_FALSE(second.UninstallTempExeFilename.empty());
  EXPECT_EQ(Read(second.UninstallTempExeFilename), "new uninstaller");
  for (const auto& r : second.UninstLog.Records) EXPECT_NE(r.Typ, utDeleteFile);
}

TEST_F(FileSources, ADamagedSliceIsOfferedAsAbortRetryIgnoreAndLeavesNoTemporaryFile) {
  AddFile("{app}\\one.dat", Pattern(50000, 5));
  WriteAndLoad();
  {
    std::fstream f(Host("C:\\src\\SETUP-1.bin"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(400);
    f.put('\x55');
    f.put('\xAA');
  }
  // The slice is still damaged on the retry, so a second box follows, and Ignore then skips the
  // file.
  answers_ = {platform::IDRETRY, platform::IDIGNORE};
  CopyFiles(run_);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[0].text.find(SetupMessages[msgErrorCopying]), std::string::npos);
  EXPECT_NE(boxes_[0].text.find(SetupMessages[msgSourceIsCorrupted]), std::string::npos);
  EXPECT_FALSE(Exists("C:\\App\\one.dat"));
  // The folder made for the file remains, but nothing is left inside it.
  EXPECT_TRUE(fs::is_empty(Host("C:\\App")));
  // Counted once, after the retry set it back.
  EXPECT_EQ(run_.ProgressPosition, EntryAt<TFileLocationRec>(seFileLocation, 0).CompressedSize);
}

}  // namespace
}  // namespace setup::test
