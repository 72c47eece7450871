// Start-up and shutdown run in-process on a machine, with the script glue
// replaced by hooks.
#include "startup/setup_main.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/restart.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/msg_box.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"
#include "test_services.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// Runs start-up and shutdown against a setup written to a temporary machine. A test edits
// project_, calls Prepare and then InitializeSetupMain; DeinitSetup ends the run. Much of the
// state is global to the process, so the destructor puts it back for the next test. Its body runs
// before the members are destroyed, which leaves the machine and the services in place for that
// last shutdown.
class SetupMain : public ::testing::Test {
 protected:
  SetupMain() : project_(mksetup::DefaultProject()) {
    project_.Header.AppName = "Demo";
    project_.Header.AppId = "Demo";
  }
  ~SetupMain() override {
    // The tests' hooks capture their locals, which are gone by now.
    services_.script = kovo_test::TestScriptGlue{};
    // Many tests have shut down already and others stopped half-way through start-up, so this call
    // must cope with both. An exception that left the destructor would end the test program, hence
    // the empty handler.
    try {
      DeinitSetup();
    } catch (...) {
    }
    FreeEntryLists();
    FreeSetupMessages();
    // A null pointer removes a caption set earlier, whereas an empty string would itself be kept
    // as the caption.
    for (int t = mbInformation; t <= mbCriticalError; ++t)
      SetMsgBoxCaption(static_cast<TMsgBoxType>(t), nullptr);
    ResetRunGlobals();
    ResetCommandLineGlobals();
    HasCode = NeedPassword = NeedsRestart = false;
    SetupHeader = {};
  }

  // Writes the setup into C:\src and makes the command line of its Setup.
  void Prepare(const std::string& switches = "") {
    mksetup::WriteSetupFolder(project_, machine_.drive_c() / "src", "");
    SetCommandLine("C:\\src\\Setup " + switches, "C:\\src\\Setup");
  }
  fs::path Host(const std::string& windows) {
    std::string rel = windows.substr(3);
    for (char& c : rel)
      if (c == '\\') c = '/';
    return machine_.drive_c() / rel;
  }

  kovo_test::TempMachine machine_;
  mksetup::TSetupProject project_;
  kovo_test::TestServices services_;
};

TEST_F(SetupMain, StartUpSetsTheRunAndShutdownRemovesTmp) {
  project_.Header.ExtraDiskSpaceRequired = 123;
  Prepare("/DIR=C:\\Chosen");
  InitializeSetupMain();
  EXPECT_EQ(SourceDir, "C:\\src");
  EXPECT_EQ(InitDir, "C:\\Chosen");
  EXPECT_EQ(ApplicationTitle, SetupMessages[msgSetupAppTitle]);
  EXPECT_TRUE(IsAdmin);
  EXPECT_EQ(WinDir, "C:\\WINNT");
  EXPECT_EQ(SystemDrive, "C:");
  EXPECT_EQ(ProgramFilesDir, "C:\\Program Files");
  EXPECT_FALSE(FontDir.empty());
  EXPECT_EQ(MinimumSpace, 123);
  EXPECT_EQ(UninstallRegKeyBaseName, "Demo");
  ASSERT_FALSE(TempInstallDir.empty());
  EXPECT_EQ(ExpandConst("{tmp}"), TempInstallDir);
  const fs::path tmp = Host(TempInstallDir);
  ASSERT_TRUE(fs::is_directory(tmp));
  // A subfolder with a file in it makes shutdown remove a tree and not just an empty folder.
  fs::create_directories(tmp / "sub");
  std::ofstream(tmp / "sub" / "file.txt") << "x";

  // Filled by hand, as no installation runs here; shutdown works through the list and deletes the
  // file.
  DeleteFilesAfterInstallList = {"C:\\after.txt"};
  std::ofstream(machine_.drive_c() / "after.txt") << "x";
  DeinitSetup();
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(TempInstallDir.empty());
  EXPECT_FALSE(fs::exists(machine_.drive_c() / "after.txt"));
  // -1 stands for no restart requested.
  EXPECT_EQ(platform::PendingRestart(), -1);
}

TEST_F(SetupMain, InstallModes) {
  struct Case {
    const char* switches;
    TSetupInstallMode header, expected;
    bool shows_main_form;
  };
  // With both switches given, /SILENT prevails even though /VERYSILENT follows it. Without a
  // switch the header's own mode stands. The main form is hidden just in the very silent mode,
  // while the window option survives in the normal mode alone.
  for (const Case& c : std::initializer_list<Case>{
           {"", imNormal, imNormal, true},
           {"/SILENT /VERYSILENT", imNormal, imSilent, true},
           {"/verysilent", imNormal, imVerySilent, false},
           {"", imVerySilent, imVerySilent, false},
       }) {
    project_.Header.InstallMode = c.header;
    Prepare(c.switches);
    InitializeSetupMain();
    EXPECT_EQ(SetupHeader.InstallMode, c.expected) << c.switches;
    EXPECT_EQ(ApplicationShowMainForm, c.shows_main_form) << c.switches;
    EXPECT_EQ(SetupHeader.Options.Has(shWindowVisible), c.expected == imNormal) << c.switches;
    DeinitSetup();
    // The entry lists, the run's globals and the parsed switches outlive a run, so they are
    // cleared before the next case; a /SILENT left over would change its result.
    FreeEntryLists();
    ResetRunGlobals();
    ResetCommandLineGlobals();
  }
}

TEST_F(SetupMain, SettingsFileMakesTheRunSilent) {
  Prepare("/LoadInf=C:\\answers.inf");
  // The file has to exist before InitializeSetupMain, which reads it. Its Silent=1 then acts like
  // the switch.
  std::ofstream(machine_.drive_c() / "answers.inf") << "[Setup]\r\nSilent=1\r\n";
  InitializeSetupMain();
  EXPECT_EQ(SetupHeader.InstallMode, imSilent);
}

TEST_F(SetupMain, ScriptHooks) {
  project_.Header.CompiledCode = "program body";
  auto& type = project_.Add<TTypeEntryRec>(seType);
  type.Name = "refused";
  type.Check = "IsNo";
  // The minimum admits both Windows families, so the version filter keeps the type and its removal
  // below is the work of the check function.
  type.MinVersion = {0x04000000u, 0x04000000u, 0};
  Prepare();
  std::vector<std::string> calls;
  services_.script.load = [&](const std::string& code) {
    calls.push_back("load " + code);
    return true;  // the script has CheckPassword
  };
  services_.script.initialize_setup = [&] {
    calls.push_back("InitializeSetup");
    return true;
  };
  services_.script.deinitialize_setup = [&] { calls.push_back("DeInitializeSetup"); };
  // Records the name of the function asked for and answers no, which drops the type from the list.
  services_.script.check = [&](const std::string& f) {
    calls.push_back(f);
    return false;
  };
  InitializeSetupMain();
  EXPECT_TRUE(HasCode);
  EXPECT_TRUE(NeedPassword);
  EXPECT_TRUE(EntryLists[seType].empty());
  DeinitSetup();
  // Fixes the order and that each hook runs once: the code is loaded first, InitializeSetup comes
  // before the entry checks, and DeInitializeSetup waits for shutdown.
  EXPECT_EQ(calls, (std::vector<std::string>{"load program body", "InitializeSetup", "IsNo",
                                             "DeInitializeSetup"}));
}

TEST_F(SetupMain, InitializeSetupFalseEndsSilently) {
  project_.Header.CompiledCode = "x";
  Prepare();
  services_.script.initialize_setup = [] { return false; };
  testing::internal::CaptureStderr();
  EXPECT_THROW(InitializeSetupMain(), EAbort);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Copied because shutdown clears TempInstallDir, and the path is needed afterwards. The folder
  // already exists when InitializeSetup refuses, so DeinitSetup still has to be called after the
  // abort.
  const std::string tmp = TempInstallDir;
  ASSERT_FALSE(tmp.empty());
  DeinitSetup();
  EXPECT_FALSE(fs::exists(Host(tmp)));
}

TEST_F(SetupMain, RefusalShowsItsBoxAndAbortsQuietly) {
  // The zero in the NT field bars the setup from NT, which is what the default machine runs.
  project_.Header.MinVersion = {0x04000000u, 0, 0};
  Prepare();
  testing::internal::CaptureStderr();
  EXPECT_THROW(InitializeSetupMain(), EAbort);
  const std::string out = testing::internal::GetCapturedStderr();
  // The box appears on stderr with its title in brackets. The EAbort that follows tells the caller
  // to stop without another message.
  EXPECT_NE(out.find("MessageBox [" + SetupMessages[msgErrorTitle] + "] " +
                     FmtSetupMessage1(msgNotOnThisPlatform, "Windows NT")),
            std::string::npos)
      << out;
  EXPECT_TRUE(TempInstallDir.empty());  // refused before it was made
}

TEST_F(SetupMain, RestartAtShutdown) {
  Prepare();
  InitializeSetupMain();
  RestartSystem = true;
  DeinitSetup();
  // Without a loader, shutdown requests the restart from Windows itself.
  EXPECT_EQ(platform::PendingRestart(), static_cast<long>(platform::EWX_REBOOT));
}

TEST_F(SetupMain, LoaderModeLeavesTheRestartToTheLoader) {
  const mksetup::TLoaderOffsets off =
      mksetup::WriteLoaderFile(project_, machine_.drive_c() / "ldr" / "setup.exe");
  // The command line a loader passes on: its window, its own file, and then the offsets of
  // messages, setup data and file data within that file. The order of the three offsets matters,
  // as they are told apart by position.
  SetCommandLine("C:\\tmp\\Setup /SL3 4711 C:\\ldr\\setup.exe " + std::to_string(off.Messages) +
                     " " + std::to_string(off.SetupData) + " " + std::to_string(off.FileData),
                 "C:\\tmp\\Setup");
  InitializeSetupMain();
  // The source folder is that of the loader's file, not C:\tmp, where the program itself lies.
  EXPECT_EQ(SourceDir, "C:\\ldr");
  std::vector<std::int64_t> sent;
  services_.windows.loader_message = [&](std::int32_t wnd, std::uint32_t msg, std::uint32_t wp,
                                         std::int32_t lp) {
    sent = {wnd, msg, wp, lp};
  };
  RestartSystem = true;
  DeinitSetup();
  // The first number is the window from the command line. The restart is reported to it by
  // message, and nothing is requested from Windows, as the next line confirms.
  EXPECT_EQ(sent, (std::vector<std::int64_t>{4711, 0x496, 10000, 0}));
  EXPECT_EQ(platform::PendingRestart(), -1);
}

TEST(ShowExceptionMsg, AddsAPeriodAboveThePeriodsCode) {
  kovo_test::TempMachine machine;
  struct Case {
    const char* text;
    const char* shown;
  };
  // A period is added when the last character's code is above that of the period, 46. The question
  // mark is 63 and the d is 100, so both get one; the exclamation mark is 33 and stays as it is.
  for (const Case& c : std::initializer_list<Case>{
           {"Why?", "Why?."}, {"Stop!", "Stop!"}, {"Done.", "Done."}, {"Failed", "Failed."}}) {
    testing::internal::CaptureStderr();
    ShowExceptionMsg(c.text);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(std::string("MessageBox [Error] ") + c.shown + " -> ok"), std::string::npos)
        << out;
  }
}

TEST(MsgBox, CaptionsAndStyle) {
  kovo_test::TempMachine machine;
  struct Case {
    TMsgBoxType typ;
    const char* caption;
    const char* shown;
  };
  // An empty caption argument picks the default for the box type, and a caption given in the call
  // goes before it.
  for (const Case& c : std::initializer_list<Case>{{mbInformation, "", "Information"},
                                                   {mbConfirmation, "", "Confirm"},
                                                   {mbError, "", "Error"},
                                                   {mbCriticalError, "", "Error"},
                                                   {mbError, "Mine", "Mine"}}) {
    testing::internal::CaptureStderr();
    MsgBox("text", c.caption, c.typ, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("[") + c.shown + "] text"),
              std::string::npos);
  }
  SetMsgBoxCaption(mbInformation, "Info set");
  SetMsgBoxCaption(mbError, "");
  testing::internal::CaptureStderr();
  MsgBox("a", "", mbInformation, 0);
  MsgBox("b", "", mbError, 0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[Info set] a"), std::string::npos) << out;
  EXPECT_NE(out.find("[] b"), std::string::npos) << out;  // an empty caption is kept
  // The captions are global, so they are removed again for later tests.
  SetMsgBoxCaption(mbInformation, nullptr);
  SetMsgBoxCaption(mbError, nullptr);
  // A flag above 16 bits has no effect: MB_YESNO | 0x10000 still answers with Yes.
  EXPECT_EQ(MsgBox("q", "", mbConfirmation, 0x4 | 0x10000), 6);
  // The arguments are strings, even for %d. The result 1 is the OK button.
  EXPECT_EQ(MsgBoxFmt("%s has %d items", {"List", "3"}, "", mbInformation, 0), 1);
}

}  // namespace
}  // namespace setup
