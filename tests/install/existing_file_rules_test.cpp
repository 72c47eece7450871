// The situations an existing file presents on the machine, each through the
// copy step: versions from PE version resources on the machine's side and
// from the setup's location record, time stamps, files in use, shared counts
// and fonts. Each case says what the machine's diff shows, and rolls back to
// an empty diff.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <optional>

#include "font_builder.h"
#include "install/file_extraction.h"
#include "install/file_rules.h"
#include "install/uninstall_log.h"
#include "install_fixture.h"
#include "pe_builder.h"
#include "platform/fonts.h"
#include "platform/handles.h"
#include "platform/restart.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"

namespace setup::test {
namespace {

// What PutExisting lays on the machine: nothing, a PE file with a version resource, or a plain
// text file.
enum TExisting { exNone, exVersion, exNoVersion };
// The existing file's time against the setup's own stamp: equal, a day earlier or a day later.
enum TTime { tmSame, tmOlder, tmNewer };

// One row of the table: the file on the machine, the entry that meets it, and the outcome expected
// of CopyFiles.
struct SituationCase {
  const char* name;
  TExisting existing;
  std::uint16_t existing_major;  // with exVersion
  std::uint16_t source_major;    // 0: the source has no version information
  TTime existing_time;
  TSetupFileCopyMode mode;
  std::vector<TSetupFileOption> options;
  bool written;
  std::size_t boxes;              // every box answered by its default button
  std::vector<std::string> diff;  // what the machine's diff shows (times left out)
};

// Where the "{app}\lib.dll" of AddLibrary lands.
const std::string kDll = "C:\\App\\lib.dll";
// The PE file the machine had (1024 bytes) replaced, or the text file of the same size.
#define REPLACED_PE "changed file C:\\App\\lib.dll: size 1024 -> 11, content"
// "old library" and "new library" both have 11 bytes, so the diff names no size.
#define REPLACED_TEXT "changed file C:\\App\\lib.dll: content"

// A row that writes nothing expects an empty diff, asked or not. One box appears in three cases: a
// newer version on the machine, an equal version with a newer time, and a source without a version
// meeting a file that has one.
const SituationCase kCases[] = {
    {"absent",
     exNone,
     0,
     2,
     tmSame,
     cmNormal,
     {},
     true,
     0,
     {"added directory C:\\App", "added file C:\\App\\lib.dll"}},
    {"older version", exVersion, 1, 2, tmSame, cmNormal, {}, true, 0, {REPLACED_PE}},
    // Yes, the default, keeps the newer file on the machine.
    {"newer version, asked", exVersion, 3, 2, tmSame, cmNormal, {}, false, 1, {}},
    {"newer version, skip if same or older",
     exVersion,
     3,
     2,
     tmSame,
     cmAlwaysSkipIfSameOrOlder,
     {},
     false,
     0,
     {}},
    {"newer version, always overwrite",
     exVersion,
     3,
     2,
     tmSame,
     cmAlwaysOverwrite,
     {},
     true,
     0,
     {REPLACED_PE}},
    {"same version", exVersion, 2, 2, tmSame, cmNormal, {}, false, 0, {}},
    {"same version, overwrite same",
     exVersion,
     2,
     2,
     tmSame,
     cmNormal,
     {foOverwriteSameVersion},
     true,
     0,
     {REPLACED_PE}},
    {"same version, same time",
     exVersion,
     2,
     2,
     tmSame,
     cmNormal,
     {foCompareTimeStamp},
     false,
     0,
     {}},
    {"same version, older time",
     exVersion,
     2,
     2,
     tmOlder,
     cmNormal,
     {foCompareTimeStamp},
     true,
     0,
     {REPLACED_PE}},
    {"same version, newer time, asked",
     exVersion,
     2,
     2,
     tmNewer,
     cmNormal,
     {foCompareTimeStamp},
     false,
     1,
     {}},
    {"source without version", exVersion, 1, 0, tmSame, cmNormal, {}, false, 1, {}},
    {"no version on either side",
     exNoVersion,
     0,
     0,
     tmSame,
     cmNormal,
     {},
     true,
     0,
     {REPLACED_TEXT}},
    {"no version on the machine",
     exNoVersion,
     0,
     2,
     tmSame,
     cmNormal,
     {},
     true,
     0,
     {REPLACED_TEXT}},
    {"only if it does not exist", exNoVersion, 0, 2, tmSame, cmOnlyIfDoesntExist, {}, false, 0, {}},
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const SituationCase& c, std::ostream* os) { *os << c.name; }

// Shared steps for a file that meets an earlier one. A test adds the entry, calls WriteAndLoad,
// puts the existing file, takes a snapshot and runs CopyFiles. The snapshot comes after
// PutExisting, so the diff holds the work of CopyFiles alone.
class ExistingFiles : public InstallFixture {
 protected:
  explicit ExistingFiles(const platform::MachineOptions& options = {}) : InstallFixture(options) {
    run_.Progress = &progress_;
  }

  // The source is plain text and has no version resource, so its version is put in the location
  // record. With major 0 flVersionInfoValid is not set here, and the source counts as having no
  // version.
  TFileEntryRec& AddLibrary(std::uint16_t major) {
    TFileEntryRec& e = AddFile("{app}\\lib.dll", "new library");
    if (major) {
      auto& loc = project_.Files.back().Location;
      // The major number is the upper 16 bits: 2 gives 0x00020000, with the lower parts zero for
      // 2.0.0.0.
      loc.FileVersionMS = static_cast<std::uint32_t>(major) << 16;
      loc.FileVersionLS = 0;
      loc.Flags.Include(flVersionInfoValid);
    }
    return e;
  }
  // Call it after AddLibrary, since the time stamp is read from the last entry in project_.Files.
  void PutExisting(TExisting kind, std::uint16_t major, TTime time) {
    if (kind == exNone) return;
    fs::create_directories(Host("C:\\App"));
    if (kind == exVersion) {
      kovo_test::PeOptions pe;
      pe.dll = true;
      pe.file_version = {major, 0, 0, 0};
      kovo_test::WritePe(Host(kDll), pe);
    } else {
      Write(kDll, "old library");
    }
    // The setup's time stamp, or a day off it.
    platform::FILETIME stamp = project_.Files.back().Location.TimeStamp;
    // The two halves are joined so that adding or taking a day carries from the low one into the
    // high one.
    std::uint64_t v = (std::uint64_t(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
    // FILETIME counts units of 100 nanoseconds: 86,400 seconds times 10,000,000.
    const std::uint64_t day = 864000000000ull;
    if (time == tmOlder) v -= day;
    if (time == tmNewer) v += day;
    stamp = {static_cast<platform::DWORD>(v), static_cast<platform::DWORD>(v >> 32)};
    platform::HANDLE h = platform::CreateFileA(kDll.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                               platform::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, platform::INVALID_HANDLE_VALUE);
    SetFileTimeFromLocal(h, stamp);
    platform::CloseHandle(h);
  }
  // The diff without time-only lines and without the uninstall log's work
  // files, as `kovo-machine diff` shows it without --times.
  std::vector<std::string> Diff(const platform::Snapshot& before) {
    std::vector<std::string> out;
    for (const std::string& line : Changes(before))
      if (line.find("time") == std::string::npos) out.push_back(line);
    return out;
  }
  // Compares with Changes, not Diff, so a time stamp that rollback failed to put back would show
  // as well.
  void RollBackToBefore(const platform::Snapshot& before) {
    run_.UninstLog.PerformUninstall(false, {});
    EXPECT_EQ(Changes(before), std::vector<std::string>{});
  }

  TInstallRun run_;
  TRecordingProgress progress_;
};

class Situations : public ExistingFiles, public ::testing::WithParamInterface<SituationCase> {};

// Runs one row of kCases: copy, compare the boxes, the content and the diff, then roll back. Mode
// and options are set before WriteAndLoad, so that the loaded entry has them.
TEST_P(Situations, GiveTheirDecisionAndRollBack) {
  const SituationCase& c = GetParam();
  TFileEntryRec& entry = AddLibrary(c.source_major);
  entry.CopyMode = c.mode;
  for (TSetupFileOption o : c.options) entry.Options.Include(o);
  WriteAndLoad();
  PutExisting(c.existing, c.existing_major, c.existing_time);
  const platform::Snapshot before = platform::TakeSnapshot();

  CopyFiles(run_);

  EXPECT_EQ(boxes_.size(), c.boxes);
  if (c.written) {
    EXPECT_EQ(Read(kDll), "new library");
  } else if (c.existing != exNone) {
    // A file that was kept must still have its old content; with exNone there would be nothing to
    // read.
    EXPECT_NE(Read(kDll), "new library");
  }
  std::vector<std::string> diff;
  for (const std::string& line : Diff(before))
    if (line.find("ks-") == std::string::npos) diff.push_back(line);  // the backup until commit
  EXPECT_EQ(diff, c.diff);
  RollBackToBefore(before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Situations, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  // GoogleTest allows letters, digits and underscores in a test name, so "newer version, asked"
  // becomes "newer_version__asked".
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Held as a running program holds its file (kovo-machine hold does the same
// from another process).
class THold {
 public:
  explicit THold(const fs::path& host) : fd_(::open(host.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0);
    // The shared lock belongs to the open descriptor and lasts until Release closes it.
    EXPECT_EQ(::flock(fd_, LOCK_SH), 0);
  }
  ~THold() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the file as let go, so the destructor does not close the same number again after an
    // explicit Release.
    fd_ = -1;
  }

 private:
  int fd_;
};

// Finds the newest record of a type by walking the log from its end. It returns typ, or 0 with
// flags and strings left as they were, so callers assert on the result before they use either.
std::uint16_t TypeOfLast(const TUninstallLog& log, TUninstallRecTyp typ, std::int32_t* flags,
                         std::vector<std::string>* strings) {
  for (auto it = log.Records.rbegin(); it != log.Records.rend(); ++it)
    if (it->Typ == typ) {
      *flags = it->ExtraData;
      *strings = DecodeUninstallStrings(it->Data);
      return typ;
    }
  return 0;
}

// The first round rolls back and the second commits. Both must leave the old file in place during
// the copy, with the new content in a temporary file that the log record names.
TEST_F(ExistingFiles, AFileInUseIsReplacedAtTheNextStart) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed, then the next start" : "rolled back");
    AddLibrary(2).Options.Include(foRestartReplace);
    WriteAndLoad();
    PutExisting(exVersion, 1, tmSame);
    const platform::Snapshot before = platform::TakeSnapshot();
    THold hold(Host(kDll));
    // Set back in each round, as the first one leaves it true.
    NeedsRestart = false;
    CopyFiles(run_);
    EXPECT_TRUE(NeedsRestart);
    EXPECT_NE(Read(kDll), "new library");
    std::int32_t flags = 0;
    std::vector<std::string> strings;
    ASSERT_EQ(TypeOfLast(run_.UninstLog, utDeleteFile, &flags, &strings), utDeleteFile);
    EXPECT_EQ(flags, utDeleteFile_ExistedBeforeInstall);
    ASSERT_GE(strings.size(), 2u);
    EXPECT_EQ(Read(strings[1]), "new library");  // the pending temporary file
    // The file is let go before rollback or the next start, as a program would have ended by then.
    hold.Release();
    if (!commit) {
      RollBackToBefore(before);
      // The start after a rollback must find no move left over; one still pending would put the
      // new library in place here.
      EXPECT_TRUE(platform::RunBootWork().errors.empty());
      EXPECT_EQ(Changes(before), std::vector<std::string>{});
      // Both rounds share one fixture, so the log, the project, the loaded entries and the source
      // files are cleared by hand. A new TInstallRun also needs its Progress pointer set again.
      run_ = TInstallRun();
      run_.Progress = &progress_;
      project_ = mksetup::DefaultProject();
      FreeEntryLists();
      fs::remove_all(Host("C:\\src"));
      continue;
    }
    run_.UninstLog.Commit();
    const platform::BootResult boot = platform::RunBootWork();
    EXPECT_TRUE(boot.errors.empty());
    EXPECT_EQ(Read(kDll), "new library");
    // The temporary file was moved over the library, not copied, so its old name is gone.
    EXPECT_FALSE(Exists(strings[1]));
  }
}

// A shared file that was there, in use and left for the next start: its
// record has no "existed" flag, and yet rollback removes the pending file
// and its move, so the next start changes nothing.
TEST_F(ExistingFiles, ASharedFileInUseRollsBackWithoutAPendingReplacement) {
  auto& e = AddLibrary(2);
  e.Options.Include(foRestartReplace);
  e.Options.Include(foSharedFile);
  WriteAndLoad();
  PutExisting(exVersion, 1, tmSame);
  // Counted before the snapshot, so the existing use belongs to the state that rollback has to
  // restore.
  IncrementSharedCount(kDll, false);
  const platform::Snapshot before = platform::TakeSnapshot();
  {
    // The block lets the file go before the rollback and the next start.
    THold hold(Host(kDll));
    CopyFiles(run_);
  }
  // Shows that the replacement was really put off; otherwise the checks below would prove nothing
  // about a pending move.
  ASSERT_TRUE(NeedsRestart);
  RollBackToBefore(before);
  EXPECT_TRUE(platform::RunBootWork().errors.empty());
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(ExistingFiles, AFileInUseWithoutReplaceAtRestartIsOfferedAndIgnored) {
  AddLibrary(2);
  WriteAndLoad();
  PutExisting(exVersion, 1, tmSame);
  const platform::Snapshot before = platform::TakeSnapshot();
  THold hold(Host(kDll));
  // Without foRestartReplace the copy step asks what to do about the file in use, and this answers
  // its box with Ignore.
  answers_ = {platform::IDIGNORE};
  CopyFiles(run_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(SetupMessages[msgErrorReplacingExistingFile]), std::string::npos);
  EXPECT_FALSE(NeedsRestart);
  hold.Release();
  // Checked before the rollback too: an ignored file leaves no temporary file and no changed
  // count, so there is nothing to undo.
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
  RollBackToBefore(before);
}

// Two rounds, with and without an earlier count, must reach the same count after the copy and go
// back to their own starting state.
TEST_F(ExistingFiles, ASharedFileCountsItsUsesAndRollsTheCountBack) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  for (const bool counted_before : {false, true}) {
    SCOPED_TRACE(counted_before ? "with a count of 1" : "existing without a count");
    AddLibrary(2).Options.Include(foSharedFile);
    WriteAndLoad();
    PutExisting(exVersion, 1, tmSame);
    if (counted_before) IncrementSharedCount(kDll, false);
    const platform::Snapshot before = platform::TakeSnapshot();
    CopyFiles(run_);
    EXPECT_EQ(Read(kDll), "new library");
    std::int32_t flags = 0;
    std::vector<std::string> strings;
    ASSERT_EQ(TypeOfLast(run_.UninstLog, utDeleteFile, &flags, &strings), utDeleteFile);
    // An exact comparison: a shared file's record does not also carry
    // utDeleteFile_ExistedBeforeInstall, though the file was there.
    EXPECT_EQ(flags, utDeleteFile_SharedFile);
    bool found = false;
    for (const std::string& line : Changes(before))
      if (line.find("SharedDLLs: \"C:\\\\App\\\\lib.dll\"") != std::string::npos) {
        found = true;
        // An existing file without a count had one use already: 2 either way.
        EXPECT_NE(line.find("dword:00000002"), std::string::npos) << line;
      }
    // Without this, a diff that has no SharedDLLs line would pass, as the check in the loop would
    // not run.
    EXPECT_TRUE(found);
    RollBackToBefore(before);
    run_ = TInstallRun();
    run_.Progress = &progress_;
    project_ = mksetup::DefaultProject();
    FreeEntryLists();
    fs::remove_all(Host("C:\\src"));
    // Rollback has put the old library back, so its folder is removed as well before the next
    // round.
    fs::remove_all(Host("C:\\App"));
  }
}

// The new font is added to the font table at once, while one whose file is held waits for a
// restart. Both are registered and logged in the same way, and rollback undoes both.
TEST_F(ExistingFiles, AFontIsRegisteredAndAddedOrWaitsWhenInUse) {
  for (const bool in_use : {false, true}) {
    SCOPED_TRACE(in_use ? "in use" : "new");
    auto& e = AddFile("{fonts}\\kovo.ttf", kovo_test::TrueType("Kovo Sans", "Kovo Sans"));
    e.FontName = "Kovo Sans (TrueType)";
    e.Options.Include(foRestartReplace);
    WriteAndLoad();
    InitSystemDrive();
    InitProgramDirs();
    const std::string font = FontDir + "\\kovo.ttf";
    if (in_use) Write(font, kovo_test::TrueType("Kovo Old", "Kovo Old"));
    const platform::Snapshot before = platform::TakeSnapshot();
    // Optional, so that the hold exists in the second round alone and still outlasts the if that
    // makes it.
    std::optional<THold> hold;
    if (in_use) hold.emplace(Host(font));
    NeedsRestart = false;
    CopyFiles(run_);
    EXPECT_EQ(GetIniString("Fonts", "Kovo Sans (TrueType)", "", ""), "kovo.ttf");
    EXPECT_EQ(NeedsRestart, in_use);
    // A font waiting for the next start is registered, not added.
    EXPECT_EQ(platform::FontTable().size(), in_use ? 0u : 1u);
    std::int32_t flags = 0;
    std::vector<std::string> strings;
    ASSERT_EQ(TypeOfLast(run_.UninstLog, utDeleteFile, &flags, &strings), utDeleteFile);
    // Tests the one bit, as the record may carry other flags beside it.
    EXPECT_TRUE(flags & utDeleteFile_IsFont);
    // A font's record has two more strings than the library's checks rely on: the registered name
    // and the bare file name, after the pending file at index 1.
    ASSERT_EQ(strings.size(), 4u);
    EXPECT_EQ(strings[2], "Kovo Sans (TrueType)");
    EXPECT_EQ(strings[3], "kovo.ttf");
    if (hold) hold->Release();
    RollBackToBefore(before);
    EXPECT_TRUE(platform::FontTable().empty());
    run_ = TInstallRun();
    run_.Progress = &progress_;
    project_ = mksetup::DefaultProject();
    FreeEntryLists();
    fs::remove_all(Host("C:\\src"));
  }
}

// The 95 family: the font's registration goes to the Fonts key, the file in
// use waits in WININIT.INI, and the next start puts it in place.
class ExistingFiles95 : public ExistingFiles {
 protected:
  ExistingFiles95() : ExistingFiles(platform::MachineOptions{"win95"}) {}
};

// Ends with a commit and a start instead of a rollback, to follow the font from the waiting file
// to its final place.
TEST_F(ExistingFiles95, AFontInUseWaitsInWinInitAndIsRegisteredUnderTheFontsKey) {
  auto& e = AddFile("{fonts}\\kovo.ttf", kovo_test::TrueType("Kovo Sans", "Kovo Sans"));
  e.FontName = "Kovo Sans (TrueType)";
  e.Options.Include(foRestartReplace);
  WriteAndLoad();
  InitSystemDrive();
  InitProgramDirs();
  const std::string font = FontDir + "\\kovo.ttf";
  Write(font, kovo_test::TrueType("Kovo Old", "Kovo Old"));
  const platform::Snapshot before = platform::TakeSnapshot();
  {
    // Held during the copy alone, so the move at the next start finds the file free.
    THold hold(Host(font));
    CopyFiles(run_);
  }
  EXPECT_TRUE(NeedsRestart);
  EXPECT_TRUE(Exists(WinDir + "\\WININIT.INI"));
  // Looked for before the start: the registration is made during the copy, while the old font is
  // still in place.
  bool registered = false;
  for (const std::string& line : Changes(before))
    registered = registered ||
                 line.find("Fonts: \"Kovo Sans (TrueType)\"=\"kovo.ttf\"") != std::string::npos;
  EXPECT_TRUE(registered) << ::testing::PrintToString(Changes(before));
  run_.UninstLog.Commit();
  EXPECT_TRUE(platform::RunBootWork().errors.empty());
  EXPECT_EQ(Read(font), kovo_test::TrueType("Kovo Sans", "Kovo Sans"));
  // The start has carried out the waiting move and taken the file away, so a later start would not
  // repeat it.
  EXPECT_FALSE(Exists(WinDir + "\\WININIT.INI"));
}

}  // namespace
}  // namespace setup::test
