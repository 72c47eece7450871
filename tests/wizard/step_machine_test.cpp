// The step machine in-process: a very silent run of a small setup through
// the real window system, with a script glue that records what it hears.
// One run per program: the run ends the application's message loop.
#include <gtest/gtest.h>

#include <fstream>

#include "setup_project.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/globals.h"
#include "startup/setup_data.h"
#include "startup/setup_main.h"
#include "temp_machine.h"
#include "test_services.h"
#include "vcl/application.h"
#include "vcl_test_app.h"
#include "wizard/setup_windows.h"

namespace setup {
namespace {

TEST(StepMachine, AVerySilentRunAnnouncesEveryStepAndTakesTheProposedChoices) {
  kovo_test::TempMachine machine;
  mksetup::TSetupProject project = mksetup::DefaultProject();
  project.Header.AppName = "Demo";
  project.Header.AppId = "Demo";
  project.Header.DefaultDirName = "{pf}\\Demo";
  project.Header.DefaultGroupName = "Demo Group";
  project.Header.CompiledCode = "script";  // HasCode: the glue hears the steps
  project.Header.Options.Exclude(shUninstallable);
  auto& file = project.Add<TFileEntryRec>(seFile);
  file.DestName = "{app}\\a.txt";
  file.MinVersion = {0x04000000u, 0x04000000u, 0};
  // An index into project.Files, here the entry pushed just below with the content "data".
  file.LocationEntry = 0;
  project.Files.push_back({"data", {}});
  project.Files.back().Location.TimeStamp = {0x8E6B4000u, 0x01C07358u};  // 2001
  mksetup::WriteSetupFolder(project, machine.drive_c() / "src", "");
  // No page is shown, so the proposed folder and group are taken as they stand; /SAVEINF writes
  // them to a file that is read back at the end.
  SetCommandLine("C:\\src\\Setup /VERYSILENT /SAVEINF=C:\\saved.inf", "C:\\src\\Setup");

  TQtWindowSystem windows(*vcl::Application());
  kovo_test::TestScriptGlue script;
  kovo_test::TestDiskPrompt disks;
  const TSetupServices services{windows, script, disks};
  // Opened before InitializeSetupMain and alive to the end of the test, so start-up, run and
  // shutdown all work with these services.
  TServicesScope scope(services);
  std::vector<TCurStep> steps;
  std::vector<std::string> chosen_at_copy;
  script.cur_step_changed = [&](TCurStep s) {
    steps.push_back(s);
    // Copied while the run is at csCopy, because the checks come after DeinitSetup and should not
    // depend on what the globals hold by then.
    if (s == csCopy) chosen_at_copy = {ChosenDirValue, ChosenGroupValue};
  };
  InitializeSetupMain();
  // Returns only when the run is over, so by then every step has been recorded.
  EXPECT_EQ(windows.Run(), TRunOutcome::Installed);
  DeinitSetup();

  // csWizard is announced even though the wizard stays hidden.
  EXPECT_EQ(steps, (std::vector<TCurStep>{csStart, csWizard, csCopy, csFinished, csTerminate}));
  // {pf} has become C:\Program Files on this machine.
  EXPECT_EQ(chosen_at_copy, (std::vector<std::string>{"C:\\Program Files\\Demo", "Demo Group"}));
  std::ifstream in(machine.drive_c() / "Program Files" / "Demo" / "a.txt");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "data");
  std::ifstream saved(machine.drive_c() / "saved.inf");
  const std::string inf((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_NE(inf.find("Dir=C:\\Program Files\\Demo"), std::string::npos) << inf;
  // The entry lists are freed by a call of their own, after DeinitSetup.
  FreeEntryLists();
}

}  // namespace
}  // namespace setup
