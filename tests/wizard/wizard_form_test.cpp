// TWizardForm in-process, on the demo setup loaded by the real start-up:
// the Ready memo byte for byte, the form's layout, and the component and
// task handlers.
#include "wizard/wizard_form.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "manifest.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/globals.h"
#include "startup/setup_data.h"
#include "startup/setup_main.h"
#include "temp_machine.h"
#include "test_services.h"
#include "vcl_test_app.h"
#include "wizard/new_check_list_box.h"

namespace setup {
namespace {

class WizardForm : public ::testing::Test {
 protected:
  void SetUp() override {
    mksetup::TSetupProject project = mksetup::LoadManifest(std::filesystem::path(KOVO_SOURCE_DIR) /
                                                           "examples/demo/manifest.json");
    // A doubled ampersand shows once in the summary, a single one not at all.
    for (auto& e : project.Entries[seTask]) {
      auto& t = static_cast<TTaskEntryRec&>(*e);
      if (t.Name == "associate") t.Description = "Open .kdm files with Tom && &Jerry";
    }
    project.Header.Options.Exclude(shUninstallable);
    mksetup::WriteSetupFolder(project, machine_.drive_c() / "src", "");
    SetCommandLine("C:\\src\\Setup", "C:\\src\\Setup");
    InitializeSetupMain();
  }
  void TearDown() override {
    DeinitSetup();
    FreeEntryLists();
    ResetCommandLineGlobals();
    ResetRunGlobals();
  }

  kovo_test::TempMachine machine_;
  kovo_test::TestServices services_;
};

TEST_F(WizardForm, ReadyMemoForASetupWithEverything) {
  TWizardForm w(nullptr);
  w.BuildTaskControls(w.GetSelectedComponents(false));
  w.BuildReadyMemo();
  EXPECT_EQ(w.ReadyMemo->Text(),
            "Destination folder:\r\n"
            "      C:\\Program Files\\Kovo Demo\r\n"
            "\r\n"
            "Kind of installation:\r\n"
            "      Full installation\r\n"
            "\r\n"
            "Chosen components:\r\n"
            "      Program files\r\n"
            "      Help files\r\n"
            "      Samples\r\n"
            "\r\n"
            "Start Menu folder:\r\n"
            "      Kovo Demo\r\n"
            "\r\n"
            "Extra tasks:\r\n"
            "      For every user\r\n"
            "      Open .kdm files with Tom & Jerry");

  // No icons chosen: no group; no task checked: no task section.
  w.NoIconsCheck->SetChecked(true);
  for (std::size_t i = 0; i < w.TaskControlCount(); ++i) w.SetTaskControlChecked(i, false);
  w.BuildReadyMemo();
  EXPECT_EQ(w.ReadyMemo->Text().find("Start Menu folder:"), std::string::npos);
  EXPECT_EQ(w.ReadyMemo->Text().find("Extra tasks:"), std::string::npos);
}

TEST_F(WizardForm, LayoutButtonsAndPages) {
  TWizardForm w(nullptr);
  EXPECT_EQ(w.ClientWidth(), 495);
  EXPECT_EQ(w.ClientHeight(), 358);
  // Back and Next touch; Next and Cancel are 10 apart; Cancel 12 from the edge.
  EXPECT_EQ(w.CancelButton->Width(), 75);
  EXPECT_EQ(w.CancelButton->Left(), 495 - 12 - 75);
  EXPECT_EQ(w.NextButton->Left(), w.CancelButton->Left() - 10 - 75);
  EXPECT_EQ(w.BackButton->Left(), w.NextButton->Left() - 75);
  EXPECT_EQ(w.CurPage, wpWelcome);
  EXPECT_FALSE(w.BackButton->Visible());

  w.CurPage = wpLicense;
  w.UpdatePage();
  EXPECT_EQ(w.NextButton->Caption(), "&Yes");
  EXPECT_EQ(w.CancelButton->Caption(), "&No");
  EXPECT_FALSE(w.NextButton->Default());  // Enter does not accept the licence
  w.CurPage = wpInfoAfter;
  w.UpdatePage();
  EXPECT_FALSE(w.CancelButton->Visible());
  w.CurPage = wpFinished;
  w.UpdatePage();
  EXPECT_TRUE(w.BackButton->Visible());  // the demo has an InfoAfter text
  EXPECT_EQ(w.NextButton->Caption(), "&Finish");
}

TEST_F(WizardForm, ComponentClicksFollowTheTypes) {
  TWizardForm w(nullptr);
  ASSERT_EQ(w.SelectedSetupType()->Name, "full");
  EXPECT_FALSE(w.ComponentsList->ItemEnabled(0));  // the fixed component
  // Toggling a component picks the custom type; toggling it back the type again.
  w.ComponentsList->ToggleClickCheck(1);
  EXPECT_EQ(w.SelectedSetupType()->Name, "custom");
  w.ComponentsList->ToggleClickCheck(1);
  EXPECT_EQ(w.SelectedSetupType()->Name, "full");
  // The compact type sets every component from its Types list.
  w.TypesCombo->SetItemIndex(1);
  w.TypesComboChange();
  EXPECT_EQ(w.GetSelectedComponents(false), (std::vector<std::string>{"main"}));
  // The custom type changes only fixed components.
  w.ComponentsList->SetChecked(2, true);
  w.TypesCombo->SetItemIndex(2);
  w.TypesComboChange();
  EXPECT_EQ(w.GetSelectedComponents(false), (std::vector<std::string>{"main", "samples"}));

  // Tasks: two exclusive tasks of a group are radio buttons; the task of
  // the help component is gone without it.
  w.BuildTaskControls(w.GetSelectedComponents(false));
  ASSERT_EQ(w.TaskControlCount(), 3u);
  EXPECT_FALSE(w.TaskControlIsRadio(0));
  EXPECT_TRUE(w.TaskControlIsRadio(1));
  w.SetTaskControlChecked(2, true);
  EXPECT_FALSE(w.TaskControlChecked(1));
}

TEST_F(WizardForm, TheScriptPageAsksAndRestores) {
  TWizardForm w(nullptr);
  w.CurPage = wpSelectDir;
  w.UpdatePage();
  w.ScriptDlgPageSetCaption("Your name");
  EXPECT_EQ(w.PageNameLabel->Caption(), "Your name");
  // The user types and presses Next while InputQuery waits.
  QTimer::singleShot(10, [&] {
    auto* edit = w.PnlScriptDlg->findChild<vcl::TEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->SetText("Ada");
    w.NextButton->Click();
  });
  std::string value = "someone";
  EXPECT_TRUE(w.InputQuery("Who are you?", value));
  EXPECT_EQ(value, "Ada");
  EXPECT_EQ(w.Notebook2->PageIndex(), 10);
  QTimer::singleShot(10, [&] { w.BackButton->Click(); });
  std::string dir = "C:\\Program Files";
  EXPECT_FALSE(w.InputDir(dir));
  EXPECT_EQ(dir, "C:\\Program Files");
  // Closing puts the page and the buttons back; Next walks the pages again.
  w.ScriptDlgPageClose(true);
  EXPECT_EQ(w.Notebook2->PageIndex(), 3);
  EXPECT_EQ(w.PageNameLabel->Caption(), SetupMessages[msgWizardSelectDir]);
  EXPECT_EQ(w.PnlScriptDlg->findChild<vcl::TEdit*>(), nullptr);
  w.DirEdit->SetText("C:\\Elsewhere");
  w.NextButton->Click();
  EXPECT_EQ(w.CurPage, wpSelectComponents);
}

TEST_F(WizardForm, TheGroupListShowsTheProgramsFolders) {
  TWizardForm w(nullptr);
  ASSERT_GT(w.GroupList->Count(), 0);
  EXPECT_GE(w.GroupList->IndexOf("Startup"), 0);
}

// The old shell's group list comes from Program Manager over DDE.
TEST(WizardFormOldShell, TheGroupListShowsProgramManagersGroups) {
  kovo_test::TempMachine machine(platform::MachineOptions{"nt351"});
  kovo_test::TestServices services;
  mksetup::TSetupProject project = mksetup::DefaultProject();
  project.Header.AppName = project.Header.AppId = "Old";
  project.Header.DefaultGroupName = "Main";
  project.Header.MinVersion = {0x04000000u, 0x03330000u, 0};
  project.Header.Options.Exclude(shUninstallable);
  mksetup::WriteSetupFolder(project, machine.drive_c() / "src", "");
  SetCommandLine("C:\\src\\Setup", "C:\\src\\Setup");
  InitializeSetupMain();
  {
    TWizardForm w(nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < w.GroupList->Count(); ++i) items.push_back(w.GroupList->Item(i));
    EXPECT_EQ(items, (std::vector<std::string>{"Accessories", "Main", "Startup"}));
    EXPECT_EQ(w.GroupList->ItemIndex(), 1);  // the group's name selects its item
  }
  DeinitSetup();
  FreeEntryLists();
  ResetCommandLineGlobals();
  ResetRunGlobals();
}

}  // namespace
}  // namespace setup
