// The wizard's proposals: directory, group, type, components and tasks from
// the header, the command line and a previous installation's uninstall key.
#include "startup/wizard_defaults.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "startup/command_line.h"
#include "startup/constants.h"
#include "startup/globals.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"
#include "test_services.h"

namespace setup {
namespace {

using Names = std::vector<std::string>;

// Builds a small setup in the global header and entry lists, on a temporary machine, for the
// default functions to read. The Add helpers append entries in call order, and that order matters:
// the first type is the fallback, and the last checked task of a radio group wins.
class WizardDefaults : public ::testing::Test {
 protected:
  // The members machine_ and services_ are constructed before this body runs, so the temporary
  // machine is already in place when the version and the directories are worked out.
  WizardDefaults() {
    GetWindowsVersion();
    InitWinAndSystemDirs();
    InitSystemDrive();
    InitProgramDirs();
    SetupHeader.Options.Include(shCreateAppDir);
    SetupHeader.DefaultDirName = "{pf}\\Demo";
    // The constant in the name is there to show that the group proposal is handed on unexpanded,
    // unlike the directory, whose {pf} becomes C:\Program Files.
    SetupHeader.DefaultGroupName = "Demo {group}";
    UninstallRegKeyBaseName = "Demo";
  }
  // The lists and the header are globals that outlive a test, so whatever one test adds must be
  // removed before the next. This body still runs with the temporary machine alive.
  ~WizardDefaults() override {
    for (auto& list : EntryLists) list.clear();
    SetupHeader = {};
    ResetRunGlobals();
    ResetCommandLineGlobals();
  }

  void AddType(const std::string& name, bool custom = false) {
    auto t = std::make_unique<TTypeEntryRec>();
    t->Name = name;
    if (custom) t->Options.Include(toIsCustom);
    EntryLists[seType].push_back(std::move(t));
    // Once a custom type has been added the flag stays set, whatever types follow.
    HasCustomType = HasCustomType || custom;
  }
  void AddComponent(const std::string& name, const std::string& types, bool fixed = false) {
    auto c = std::make_unique<TComponentEntryRec>();
    c->Name = name;
    c->Types = types;
    if (fixed) c->Options.Include(coFixed);
    EntryLists[seComponent].push_back(std::move(c));
  }
  void AddTask(const std::string& name, const std::string& group,
               std::initializer_list<TSetupTaskOption> options = {},
               const std::string& components = "") {
    auto t = std::make_unique<TTaskEntryRec>();
    t->Name = name;
    t->GroupDescription = group;
    t->Components = components;
    for (TSetupTaskOption o : options) t->Options.Include(o);
    EntryLists[seTask].push_back(std::move(t));
  }
  // The previous installation's values, in HKLM or HKCU.
  void WritePrevious(platform::HKEY root, const std::string& name, const std::string& value) {
    // The key name is the base name Demo from the constructor with _ks1 appended; with another
    // suffix the values would not be found.
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegCreateKeyExA(
                  root, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo_ks1", 0,
                  nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              platform::ERROR_SUCCESS);
    // The size counts the closing NUL, as a REG_SZ value requires.
    platform::RegSetValueExA(key, name.c_str(), 0, platform::REG_SZ,
                             reinterpret_cast<const platform::BYTE*>(value.c_str()),
                             static_cast<platform::DWORD>(value.size() + 1));
    platform::RegCloseKey(key);
  }
  Names ComponentsFor(const TPreviousValues& previous) {
    return CheckedComponentNames(DefaultComponents(previous).Checked);
  }
  Names CheckedTasks(const Names& components, const TPreviousValues& previous = {}) {
    Names names;
    // The control list leaves out tasks whose components are not chosen, so a control's position
    // is not its entry's position; the name has to be looked up through TaskIndex.
    for (const TTaskControlDefault& c : DefaultTaskControls(components, previous))
      if (c.Checked) names.push_back(EntryAt<TTaskEntryRec>(seTask, c.TaskIndex).Name);
    return names;
  }

  kovo_test::TempMachine machine_;
  kovo_test::TestServices services_;
};

TEST_F(WizardDefaults, PreviousValuesComeFromTheUsersKeyFirst) {
  EXPECT_TRUE(ReadPreviousValues().AppDir.empty());  // no previous installation
  WritePrevious(platform::HKEY_LOCAL_MACHINE, "Kovo Setup: App Path", "C:\\Machine");
  WritePrevious(platform::HKEY_LOCAL_MACHINE, "Kovo Setup: Selected Components", "a,\"b c\"");
  TPreviousValues v = ReadPreviousValues();
  EXPECT_EQ(v.AppDir, "C:\\Machine");
  EXPECT_EQ(v.SelectedComponents, (Names{"a", "b c"}));
  EXPECT_TRUE(v.DeselectedTasks.empty());
  // The user's key wins as a whole: nothing is merged from HKLM.
  WritePrevious(platform::HKEY_CURRENT_USER, "Kovo Setup: Icon Group", "Mine");
  v = ReadPreviousValues();
  EXPECT_EQ(v.Group, "Mine");
  EXPECT_TRUE(v.AppDir.empty());
  EXPECT_TRUE(v.SelectedComponents.empty());
}

// Walks up the order of precedence by adding one source at a time: the header's default, then the
// previous installation, then the command line.
TEST_F(WizardDefaults, DirectoryAndGroup) {
  TPreviousValues previous;
  previous.AppDir = "D:\\Old";
  previous.Group = "Old Group";
  // The previous values are filled in but ignored until the header's options ask for them.
  EXPECT_EQ(DefaultDirValue(previous), "C:\\Program Files\\Demo");
  EXPECT_EQ(DefaultGroupValue(previous), "Demo {group}");  // stored as written
  SetupHeader.Options.Include(shUsePreviousAppDir);
  SetupHeader.Options.Include(shUsePreviousGroup);
  EXPECT_EQ(DefaultDirValue(previous), "D:\\Old");
  EXPECT_EQ(DefaultGroupValue(previous), "Old Group");
  InitDir = "E:\\Given";
  InitGroup = "Given Group";
  EXPECT_EQ(DefaultDirValue(previous), "E:\\Given");
  EXPECT_EQ(DefaultGroupValue(previous), "Given Group");
  // A page that is not shown takes no value from the command line.
  SetupHeader.Options.Include(shDisableDirPage);
  SetupHeader.Options.Include(shDisableProgramGroupPage);
  EXPECT_EQ(DefaultDirValue(previous), "D:\\Old");
  EXPECT_EQ(DefaultGroupValue(previous), "Old Group");
  // Without an application directory the Windows directory is proposed, ahead of both the previous
  // and the given one.
  SetupHeader.Options.Exclude(shCreateAppDir);
  EXPECT_EQ(DefaultDirValue(previous), WinDir);

  InitNoIcons = true;
  EXPECT_FALSE(DefaultNoIcons());  // the setup offers no such choice
  SetupHeader.Options.Include(shAllowNoIcons);
  EXPECT_TRUE(DefaultNoIcons());
}

TEST_F(WizardDefaults, TypesAndComponents) {
  AddType("full");
  AddType("compact");
  AddType("custom", true);
  AddComponent("main", "full,compact,custom", true);
  AddComponent("help", "full");
  AddComponent("extra", "");
  TPreviousValues previous;
  previous.SetupType = "COMPACT";
  // The previous type is not in use yet, so the first type, full, supplies main and help.
  EXPECT_EQ(DefaultComponents(previous).TypeIndex, 0);
  EXPECT_EQ(ComponentsFor(previous), (Names{"main", "help"}));

  SetupHeader.Options.Include(shUsePreviousSetupType);
  // COMPACT now finds the type compact at index 1, so the match ignores case. Only main lists that
  // type, so help drops out.
  EXPECT_EQ(DefaultComponents(previous).TypeIndex, 1);
  EXPECT_EQ(ComponentsFor(previous), (Names{"main"}));
  // A previous custom type: the first type's components, then the previous
  // selection on top.
  previous.SetupType = "custom";
  previous.SelectedComponents = {"extra"};
  previous.DeselectedComponents = {"help"};
  // Type full gives main and help, the previous selection adds extra, and the previous deselection
  // removes help, which leaves main and extra.
  EXPECT_EQ(DefaultComponents(previous).TypeIndex, 2);
  EXPECT_EQ(ComponentsFor(previous), (Names{"main", "extra"}));
  // /COMPONENTS= checks exactly those and shows the custom type.
  InitComponents = {"HELP"};
  // The given name also matches without regard to case. Even the fixed component main is left
  // unchecked, since the list on the command line is taken as complete.
  EXPECT_EQ(DefaultComponents(previous).TypeIndex, 2);
  EXPECT_EQ(ComponentsFor(previous), (Names{"help"}));
}

TEST_F(WizardDefaults, TasksRadioGroupsAndPreviousChoices) {
  AddTask("desktop", "");
  AddTask("quick", "", {taUnchecked});
  AddTask("alone", "Single", {taExclusive});
  AddTask("red", "Colour", {taExclusive});
  AddTask("blue", "Colour", {taExclusive});  // checked last: wins its group
  AddTask("helpers", "", {}, "help");
  const auto controls = DefaultTaskControls({}, {});
  ASSERT_EQ(controls.size(), 5u);   // "helpers" needs a component not chosen
  EXPECT_FALSE(controls[2].Radio);  // a single exclusive task is a check box
  EXPECT_TRUE(controls[3].Radio);
  // Task quick starts unchecked by its option. Both red and blue start out checked, but they share
  // the group Colour, so blue, coming later, unchecks red.
  EXPECT_EQ(CheckedTasks({}), (Names{"desktop", "alone", "blue"}));
  EXPECT_EQ(CheckedTasks({"Help"}), (Names{"desktop", "alone", "blue", "helpers"}));

  TPreviousValues previous;
  previous.SelectedTasks = {"quick", "red"};
  previous.DeselectedTasks = {"desktop"};
  EXPECT_EQ(CheckedTasks({}, previous), (Names{"desktop", "alone", "blue"}));  // not used
  SetupHeader.Options.Include(shUsePreviousTasks);
  // The previous choices now apply: desktop goes off, quick comes on despite taUnchecked, and
  // checking red takes the mark from blue. Task alone is in neither list and keeps its default.
  EXPECT_EQ(CheckedTasks({}, previous), (Names{"quick", "alone", "red"}));
  // Index 1 is quick. With taCheckedOnce its earlier selection no longer checks it, while red is
  // still restored.
  EntryAt<TTaskEntryRec>(seTask, 1).Options.Include(taCheckedOnce);
  EXPECT_EQ(CheckedTasks({}, previous), (Names{"alone", "red"}));
}

TEST_F(WizardDefaults, ChoicesOfAnUntouchedWizard) {
  AddType("full");
  AddComponent("main", "full");
  AddTask("desktop", "", {}, "main");
  InitGroup = "G";
  // Takes no arguments: the choices come from the globals alone. The task desktop depends on main,
  // so its presence shows that the default components are settled before the tasks.
  const TWizardChoices c = DefaultWizardChoices();
  EXPECT_EQ(c.DirValue, "C:\\Program Files\\Demo");
  EXPECT_EQ(c.GroupValue, "G");
  EXPECT_EQ(c.SetupType, "full");
  EXPECT_EQ(c.Components, Names{"main"});
  EXPECT_EQ(c.Tasks, Names{"desktop"});
}

TEST_F(WizardDefaults, ExpandWizardText) {
  SetupHeader.AppName = "Demo";
  SetupHeader.AppVerName = "Demo 1.0";
  struct Case {
    std::int32_t size;
    const char* text;
  };
  // Sizes round up, to whole KB and to tenths of a MB. One byte gives 1 KB and 0.1 MB, exactly
  // 1048576 gives 1024 KB and 1.0 MB, and one byte more already gives 1025 KB and 1.1 MB.
  for (const Case& c : std::initializer_list<Case>{{0, "Demo/Demo 1.0 0 KB 0.0 MB"},
                                                   {1, "Demo/Demo 1.0 1 KB 0.1 MB"},
                                                   {1048576, "Demo/Demo 1.0 1024 KB 1.0 MB"},
                                                   {1048577, "Demo/Demo 1.0 1025 KB 1.1 MB"},
                                                   {2097151, "Demo/Demo 1.0 2048 KB 2.0 MB"}})
    EXPECT_EQ(ExpandWizardText("[name]/[name/ver] [kb] KB [mb] MB", c.size), c.text) << c.size;
}

}  // namespace
}  // namespace setup
