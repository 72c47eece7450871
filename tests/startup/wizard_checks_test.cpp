// The directory and group checks the wizard's Next button and the silent
// modes share: the normalised text and the message of each refusal.
#include "startup/wizard_checks.h"

#include <gtest/gtest.h>

#include "startup/messages.h"
#include "startup/setup_records.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup {
namespace {

// Gives each test known message texts, an empty setup header and Windows 4 rules. The message
// table is global, so it is blanked again afterwards.
class WizardChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupMessages.fill("");
    // Each of these messages gets its own identifier as its text, so an error string compared
    // below tells exactly which refusal was chosen.
    for (TSetupMessageID id :
         {msgToUNCPathname, msgInvalidPath, msgInvalidDrive, msgMustEnterGroupName})
      SetupMessages[id] = SetupMessageNames[id];
    // The %1 stays in these two so the cases can also check the list of characters put in its
    // place.
    SetupMessages[msgBadDirName32] = "bad dir %1";
    SetupMessages[msgBadGroupName] = "bad group %1";
    SetupHeader = TSetupHeaderRec{};
    IsWin4OrLater = true;
  }
  void TearDown() override { SetupMessages.fill(""); }

  kovo_test::TempMachine machine_;
};

TEST_F(WizardChecks, Directories) {
  struct Case {
    const char* given;
    bool allow_root, win4;
    const char* error;   // "" = passes
    const char* result;  // the text as normalised
  };
  // Blanks at the ends, doubled backslashes and a closing backslash go, but a root keeps its own.
  // The comma directory comes twice: it passes under Windows 4 rules and is refused under the
  // older ones, whose character list is longer.
  const Case cases[] = {
      {"  C:\\Program Files\\App\\ ", false, true, "", "C:\\Program Files\\App"},
      {"C:\\\\A\\\\\\B", false, true, "", "C:\\A\\B"},
      {"C:\\", false, true, "msgInvalidPath", "C:\\"},
      {"C:\\", true, true, "", "C:\\"},
      {"\\\\server\\share\\app", false, true, "msgToUNCPathname", "\\\\server\\share\\app"},
      {"relative\\app", false, true, "msgInvalidPath", "relative\\app"},
      {"C:app", false, true, "msgInvalidPath", "C:app"},
      {"C:\\a:b", false, true, "bad dir / : * ? \" < > |", "C:\\a:b"},
      {"C:\\a,b", false, true, "", "C:\\a,b"},
      {"C:\\a,b", false, false, "bad dir / : * ? \" < > | , ( ) [ ]", "C:\\a,b"},
      {"Q:\\App", false, true, "msgInvalidDrive", "Q:\\App"},
      {"1:\\App", false, true, "msgInvalidDrive", "1:\\App"},
  };
  for (const Case& c : cases) {
    // Cleared per case, because an allowed root would otherwise carry over into the following
    // ones.
    SetupHeader.Options = {};
    if (c.allow_root) SetupHeader.Options.Include(shAllowRootDirectory);
    IsWin4OrLater = c.win4;
    std::string dir = c.given, error;
    std::uint32_t free_bytes = 0;
    const bool ok = CheckDirName(dir, error, free_bytes);
    EXPECT_EQ(ok, *c.error == 0) << c.given;
    EXPECT_EQ(error, c.error) << c.given;
    EXPECT_EQ(dir, c.result) << c.given;
    if (ok) {
      EXPECT_GT(free_bytes, 0u) << c.given;
    }
  }
}

TEST_F(WizardChecks, Groups) {
  struct Case {
    const char* given;
    bool win4;
    const char* error;
    const char* result;
  };
  // Backslashes separate nested groups under Windows 4 rules; otherwise the backslash joins the
  // refused characters. A part that is only two dots is refused even with blanks around it, while
  // dots inside a name pass.
  const Case cases[] = {
      {" \\My Group\\ ", true, "", "My Group"},
      {"My\\\\Sub", true, "", "My\\Sub"},
      {"   ", true, "msgMustEnterGroupName", ""},
      {"My\\Sub", false, "bad group \\ / : * ? \" < > | ,", "My\\Sub"},
      {"a,b", true, "bad group / : * ? \" < > | ,", "a,b"},
      // ".." would lead {group} out of the programs folder.
      {"..\\Startup", true, "bad group / : * ? \" < > | ,", "..\\Startup"},
      {"My\\ .. \\x", true, "bad group / : * ? \" < > | ,", "My\\ .. \\x"},
      {"My..Group", true, "", "My..Group"},
  };
  for (const Case& c : cases) {
    IsWin4OrLater = c.win4;
    std::string group = c.given, error;
    EXPECT_EQ(CheckGroupName(group, error), *c.error == 0) << c.given;
    EXPECT_EQ(error, c.error) << c.given;
    EXPECT_EQ(group, c.result) << c.given;
  }
}

}  // namespace
}  // namespace setup
