/*
 * Checks the command texts for program groups and their items, the registry lookup of a program by
 * its bare name, and what remains when a link cannot be saved. The command test only compares
 * strings. The other two work on a temporary machine and prepare its registry or folders first.
 * The last one also fills the shared SetupMessages table and clears it again at its end.
 */
#include "install/icons.h"

#include <gtest/gtest.h>

#include "install/install_progress.h"
#include "install/uninstall_log.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "startup/messages.h"
#include "temp_machine.h"

namespace {

using namespace setup;

TEST(ProgramManagerCommands, AddItemTextsAsTheShellReadsThem) {
  // Fields are set by position, so empty ones keep their commas. Show value 1 adds nothing, while
  // 7 adds an empty field and a 1 after the folder.
  struct Case {
    const char* path;
    const char* params;
    const char* dir;
    const char* icon;
    int index, show;
    const char* expected;
  } cases[] = {
      {"C:\\App\\app.exe", "", "", "", 0, 1, "[AddItem(C:\\App\\app.exe,\"N\",,,,,)]"},
      // A path with spaces is quoted; one in quotes already stays as it is.
      {"C:\\My App\\app.exe", "/q", "", "", 0, 1,
       "[AddItem(\"C:\\My App\\app.exe\" /q,\"N\",,,,,)]"},
      {"\"C:\\My App\\app.exe\"", "", "", "", 0, 1,
       "[AddItem(\"C:\\My App\\app.exe\",\"N\",,,,,)]"},
      {"C:\\App\\app.exe", "", "C:\\App", "C:\\App\\a.ico", 3, 1,
       "[AddItem(C:\\App\\app.exe,\"N\",\"C:\\App\\a.ico\",3,,,\"C:\\App\")]"},
      {"C:\\App\\app.exe", "", "C:\\App", "", 0, 7,
       "[AddItem(C:\\App\\app.exe,\"N\",,,,,\"C:\\App\",,1)]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddItemCommand("N", c.path, c.params, c.dir, c.icon, c.index, c.show), c.expected)
        << c.path;
  // A true flag adds a final 0 argument; false leaves it out.
  EXPECT_EQ(CreateGroupCommand("My App", false), "[CreateGroup(\"My App\")]");
  EXPECT_EQ(CreateGroupCommand("My App", true), "[CreateGroup(\"My App\",0)]");
  EXPECT_EQ(ShowGroupCommand("My App", false), "[ShowGroup(\"My App\",5)]");
  EXPECT_EQ(ShowGroupCommand("My App", true), "[ShowGroup(\"My App\",5,0)]");
}

TEST(AppPaths, TheRegisteredProgramElseThePathItself) {
  kovo_test::TempMachine machine;
  platform::HKEY key = 0;
  ASSERT_EQ(
      platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe",
                                0, nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
      platform::ERROR_SUCCESS);
  const std::string target = "C:\\Tools\\tool.exe";
  // The empty name addresses the key's default value, and the size includes the terminating null
  // that REG_SZ data carries.
  platform::RegSetValueExA(key, "", 0, platform::REG_SZ,
                           reinterpret_cast<const platform::BYTE*>(target.c_str()),
                           static_cast<platform::DWORD>(target.size() + 1));
  platform::RegCloseKey(key);
  EXPECT_EQ(AppPathsLookup("tool.exe"), target);
  EXPECT_EQ(AppPathsLookup("other.exe"), "other.exe");
}

// A link the shell cannot save is reported, the icon step goes on, and the
// records are made all the same.
TEST(NewShellIcon, AnUnsavedLinkIsReportedAndStillRecorded) {
  kovo_test::TempMachine machine;
  // No message file is loaded here, so the test supplies the one template whose filled-in text it
  // looks for.
  SetupMessages[msgErrorFunctionFailed] = "%1 failed; code %2";
  ASSERT_TRUE(platform::CreateDirectoryA("C:\\Links", nullptr));
  // A folder already holds the link's full name, so saving fails with access denied, the
  // 0x80070005 expected below.
  ASSERT_TRUE(platform::CreateDirectoryA("C:\\Links\\Taken.lnk", nullptr));
  // COM has to be running on this thread before a shell link object can be created.
  ASSERT_EQ(platform::CoInitialize(nullptr), platform::S_OK);
  TNullInstallProgress progress;
  TInstallRun run;
  run.Progress = &progress;
  TIconsStep step(run);
  testing::internal::CaptureStderr();
  CreateAnIcon(step, "C:\\Links\\Taken", "", "C:\\a.exe", "", "", "", 0, 1, false, icNoSetting);
  const std::string said = testing::internal::GetCapturedStderr();
  platform::CoUninitialize();
  EXPECT_NE(said.find("IPersistFile::Save(C:\\Links\\Taken.lnk) failed; code 0x80070005"),
            std::string::npos)
      << said;
  ASSERT_EQ(run.UninstLog.Count(), 2);
  EXPECT_EQ(run.UninstLog.Records.front().Typ, utDeleteFile);
  // The gauge moves on by 1000 even though the link was not saved.
  EXPECT_EQ(run.ProgressPosition, 1000);
  SetupMessages = {};
}

}  // namespace
