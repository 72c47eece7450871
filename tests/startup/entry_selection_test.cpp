/*
 * Exercises the rules that decide which setup entries apply, and the sizes and flags computed from
 * the entry tables. The filters take lists of selected components and tasks plus a script check,
 * which the fixture answers through a test service. RunCheckPass and ComputeDerivedValues instead
 * work on global state: a test fills EntryLists and SetupHeader, calls the function, then reads
 * the entries and globals it changed. The fixture empties that state after each test, because
 * leftover entries would change the sums and counts of the next one.
 */
#include "startup/entry_selection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "startup/crc32.h"
#include "startup/globals.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"
#include "test_services.h"

namespace setup {
namespace {

using Names = std::vector<std::string>;

TEST(CommaLists, Rules) {
  struct Case {
    std::string text;
    Names items;
  };
  // Blanks separate items just as commas do, so "a b" gives two items, while quotes keep "x, y" as
  // one. Inside quotes a doubled quote stands for one quote character. Text made of blanks and
  // line breaks alone gives no items, not one empty item.
  for (const Case& c : std::initializer_list<Case>{
           {"a,b", {"a", "b"}},
           {"  a ,  b  ", {"a", "b"}},
           {"\"x, y\",z", {"x, y", "z"}},
           {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
           {"a b", {"a", "b"}},
           {"", {}},
           {"\t\r\n", {}},
       })
    EXPECT_EQ(ParseCommaList(c.text), c.items) << c.text;
  // A single item is cut at 4095 characters; the other 905 of these 5000 are dropped.
  EXPECT_EQ(ParseCommaList(std::string(5000, 'x'))[0].size(), 4095u);
  const Names odd{"plain", "with blank", "q\"uote", "c,omma"};
  // Round trip: the writer has to quote blanks, commas and quotes, or the parser would split or
  // alter these items.
  EXPECT_EQ(ParseCommaList(CommaListText(odd)), odd);
}

class Selection : public ::testing::Test {
 protected:
  // These tables are globals shared by the tests in this program, so they are emptied here even
  // when an assertion ended the test early.
  ~Selection() override {
    for (auto& list : EntryLists) list.clear();
    SetupHeader = {};
    ResetRunGlobals();
  }
  kovo_test::TestServices services_;
};

TEST_F(Selection, ShouldProcessEntry) {
  std::vector<std::string> asked;
  // The names are recorded as well as answered, so the test can prove when the script was asked
  // and in what order.
  services_.script.check = [&](const std::string& f) {
    asked.push_back(f);
    return f == "Yes";
  };
  const Names comps{"Main", "Help"}, tasks{"desktop"};
  EXPECT_TRUE(ShouldProcessEntry(&comps, &tasks, "", "", ""));
  // One matching name in the entry's list is enough: "other" is not selected, but "main" is.
  EXPECT_TRUE(ShouldProcessEntry(&comps, &tasks, "other, main", "", ""));  // case ignored
  EXPECT_FALSE(ShouldProcessEntry(&comps, &tasks, "other", "", ""));
  // Components and tasks must both pass; the component matches here, yet the unselected task
  // refuses the entry.
  EXPECT_FALSE(ShouldProcessEntry(&comps, &tasks, "main", "quicklaunch", ""));
  EXPECT_TRUE(ShouldProcessEntry(nullptr, nullptr, "other", "quicklaunch", ""));  // no lists
  EXPECT_FALSE(ShouldProcessEntry(&comps, &tasks, "other", "", "Yes"));
  EXPECT_TRUE(asked.empty());  // the script is not asked when a list fails
  EXPECT_TRUE(ShouldProcessEntry(&comps, &tasks, "help", "DESKTOP", "Yes"));
  EXPECT_FALSE(ShouldProcessEntry(&comps, &tasks, "", "", "No"));
  EXPECT_EQ(asked, (Names{"Yes", "No"}));
}

TEST_F(Selection, RunAndIconVariants) {
  // The default InstallMode is not silent, so the first call passes before any mode is set.
  TRunEntryRec run;
  run.Options.Include(roSkipIfSilent);
  EXPECT_TRUE(ShouldProcessRunEntry(nullptr, nullptr, run));
  SetupHeader.InstallMode = imSilent;
  EXPECT_FALSE(ShouldProcessRunEntry(nullptr, nullptr, run));
  TRunEntryRec not_silent;
  not_silent.Options.Include(roSkipIfNotSilent);
  EXPECT_TRUE(ShouldProcessRunEntry(nullptr, nullptr, not_silent));
  SetupHeader.InstallMode = imNormal;
  EXPECT_FALSE(ShouldProcessRunEntry(nullptr, nullptr, not_silent));

  const Names tasks{"desktop"};
  TIconEntryRec plain, with_task;
  with_task.Tasks = "desktop";
  // With the third argument true, an icon tied to no task is refused; with false the same icon
  // passes. An icon that names a selected task passes under true as well.
  EXPECT_FALSE(ShouldProcessIconEntry(nullptr, &tasks, true, plain));
  EXPECT_TRUE(ShouldProcessIconEntry(nullptr, &tasks, true, with_task));
  EXPECT_TRUE(ShouldProcessIconEntry(nullptr, &tasks, false, plain));
}

TEST_F(Selection, CheckPassRemovesRefusedTypesComponentsAndTasks) {
  services_.script.check = [](const std::string& f) { return f != "Refuse"; };
  // One type and one task for each answer: no check, a refused check and an accepted one.
  for (const char* check : {"", "Refuse", "Keep"}) {
    EntryLists[seType].push_back(std::make_unique<TTypeEntryRec>());
    static_cast<TTypeEntryRec&>(*EntryLists[seType].back()).Check = check;
    EntryLists[seTask].push_back(std::make_unique<TTaskEntryRec>());
    static_cast<TTaskEntryRec&>(*EntryLists[seTask].back()).Check = check;
  }
  EntryLists[seComponent].push_back(std::make_unique<TComponentEntryRec>());
  static_cast<TComponentEntryRec&>(*EntryLists[seComponent].back()).Check = "Refuse";
  RunCheckPass();
  // Removing "Refuse" from the middle closes the gap, so "Keep" moves from index 2 to index 1. The
  // size is asserted first because the next line indexes the list.
  ASSERT_EQ(EntryLists[seType].size(), 2u);
  EXPECT_EQ(EntryAt<TTypeEntryRec>(seType, 1).Check, "Keep");
  EXPECT_EQ(EntryLists[seTask].size(), 2u);
  EXPECT_TRUE(EntryLists[seComponent].empty());
}

// Ids of up to 57 characters are kept as they are. A longer one becomes its first 48 characters, a
// tilde and the eight hex digits of the CRC of the whole id: 48 + 1 + 8 = 57 again, so ids that
// differ only near the end still get different names.
TEST(UninstallRegKeyBaseName, LongIdsAreShortenedWithTheirCrc) {
  const std::string id57(57, 'a');
  EXPECT_EQ(MakeUninstallRegKeyBaseName(id57), id57);
  const std::string id58 = std::string(57, 'a') + "b";
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", GetCRC32(id58.data(), id58.size()));
  EXPECT_EQ(MakeUninstallRegKeyBaseName(id58), std::string(48, 'a') + "~" + crc);
  EXPECT_EQ(MakeUninstallRegKeyBaseName(id58).size(), 57u);
}

template <typename T>
T& Add(TSetupEntryType kind) {
  // The list owns the entry through a unique_ptr, so the returned reference stays valid when the
  // list grows later. It dies when the list is cleared.
  EntryLists[kind].push_back(std::make_unique<T>());
  return static_cast<T&>(*EntryLists[kind].back());
}

// Each call appends one location record and one file entry. The location argument must therefore
// equal the number of location records added so far, or the file would point at another file's
// size.
TFileEntryRec& AddFile(std::int32_t location, std::int32_t size, const std::string& components) {
  auto& loc = Add<TFileLocationRec>(seFileLocation);
  loc.OriginalSize = size;
  auto& file = Add<TFileEntryRec>(seFile);
  file.LocationEntry = location;
  file.Components = components;
  return file;
}

TEST_F(Selection, DerivedSizes) {
  kovo_test::TempMachine machine;
  // The version is read after the test machine is in place, because the derived values depend on
  // it.
  GetWindowsVersion();
  std::filesystem::create_directories(machine.drive_c() / "ext");
  std::ofstream(machine.drive_c() / "ext" / "a.dat") << std::string(300, 'x');
  std::ofstream(machine.drive_c() / "ext" / "b.dat") << std::string(200, 'x');
  std::filesystem::create_directories(machine.drive_c() / "ext" / "dir.dat");

  SetupHeader.ExtraDiskSpaceRequired = 1000;
  SetupHeader.AppId = "MyApp";
  AddFile(0, 10, "");  // always installed
  AddFile(1, 20, "main");
  AddFile(2, 40, "extra, main");
  AddFile(3, 80, "extra").Tasks = "t";  // tied to a task: counted nowhere
  auto& ext = Add<TFileEntryRec>(seFile);
  // A location of -1 marks a file with no location record; its size is measured on disk from
  // SourceFilename, here 300 + 200 bytes through the wildcard.
  ext.LocationEntry = -1;
  ext.SourceFilename = "{sd}\\ext\\*.dat";
  auto& none = Add<TFileEntryRec>(seFile);
  none.LocationEntry = -1;
  none.SourceFilename = "C:\\ext\\*.none";
  auto& bad = Add<TFileEntryRec>(seFile);
  bad.LocationEntry = -1;
  bad.SourceFilename = "{nosuchconst}";

  auto& main = Add<TComponentEntryRec>(seComponent);
  main.Name = "Main";
  main.Types = "full,compact,custom";
  main.ExtraDiskSpaceRequired = 5;
  // A fixed component counts towards the custom type, which otherwise starts with nothing
  // selected.
  main.Options.Include(coFixed);
  auto& extra = Add<TComponentEntryRec>(seComponent);
  extra.Name = "Extra";
  extra.Types = "full,custom";
  auto& full = Add<TTypeEntryRec>(seType);
  full.Name = "full";
  auto& custom = Add<TTypeEntryRec>(seType);
  custom.Name = "custom";
  custom.Options.Include(toIsCustom);
  Add<TTypeEntryRec>(seType).Name = "compact";

  ComputeDerivedValues();
  EXPECT_EQ(ext.ExternalSize, 500);  // the directory does not count
  EXPECT_EQ(none.ExternalSize, 0);   // no match is stored as 0
  EXPECT_EQ(bad.ExternalSize, 0);    // an expansion error too
  // Main gets its own 5 plus files 1 and 2. File 2 lists both components, so its 40 bytes count in
  // Main and again in Extra, and the full type adds up to 105.
  EXPECT_EQ(main.Size, 5 + 20 + 40);
  EXPECT_EQ(extra.Size, 40);
  EXPECT_EQ(full.Size, 65 + 40);
  EXPECT_EQ(custom.Size, 65);  // only the fixed component
  // Extra space + always-installed files (10 + 500) + the smallest type.
  EXPECT_EQ(MinimumSpace, 1000 + 10 + 500 + 65);
  EXPECT_TRUE(HasCustomType);
  EXPECT_TRUE(HasComponents);
  EXPECT_FALSE(HasTasks);
  EXPECT_FALSE(HasIcons);
  EXPECT_EQ(UninstallRegKeyBaseName, "MyApp");
}

TEST_F(Selection, DerivedFlags) {
  kovo_test::TempMachine machine;
  GetWindowsVersion();
  SetupHeader.ExtraDiskSpaceRequired = 7;
  SetupHeader.Options.Include(shUninstallable);
  ComputeDerivedValues();
  EXPECT_EQ(MinimumSpace, 7);  // no types: nothing more
  EXPECT_FALSE(HasIcons);      // the uninstall icon only before 4.0 or when asked for
  SetupHeader.Options.Include(shAlwaysCreateUninstallIcon);
  // Derived values are not updated when the header or the lists change, so the computation is
  // repeated after each change before the flags are read.
  ComputeDerivedValues();
  EXPECT_TRUE(HasIcons);
  Add<TIconEntryRec>(seIcon).Tasks = "desktop";
  Add<TTaskEntryRec>(seTask);
  ComputeDerivedValues();
  EXPECT_TRUE(HasIconsWithTasks);
  EXPECT_TRUE(HasTasks);
  EXPECT_FALSE(HasCustomType);
}

}  // namespace
}  // namespace setup
