/*
 * Feeds whole command lines to SetCommandLine and checks how they are split, then how the parts
 * end up in globals. ParseLoaderParams goes first: it recognises a leading /SL3 hand-off, sets the
 * source paths and offsets, and leaves FirstSwitchIndex at the first ordinary parameter.
 * ParseCommandLine then fills the Init values from the switches and from a /LoadInf file. Since
 * these values are process-wide, the fixture resets them before each test.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "temp_machine.h"

namespace setup {
namespace {

class CommandLine : public ::testing::Test {
 protected:
  // Without this, a switch set by an earlier test would still read as set, as InitSilent does
  // after LoaderHandOff.
  void SetUp() override { ResetCommandLineGlobals(); }
  void Use(const std::string& tail) {
    SetCommandLine("\"D:\\Setup Dir\\Setup\" " + tail, "D:\\Setup Dir\\Setup");
  }
};

TEST_F(CommandLine, TailSkipsTheQuotedProgramName) {
  Use("  /a b");
  EXPECT_EQ(GetCmdTail(), "/a b");
  SetCommandLine("Setup", "C:\\Setup");
  EXPECT_EQ(GetCmdTail(), "");
  EXPECT_EQ(CountParams(), 0);
}

TEST_F(CommandLine, ParametersQuotesAndEmptyPairs) {
  // Quotes only decide whether a blank separates, so "a"b"c d" is one parameter, and a quote left
  // open runs to the end of the line.
  Use("/DIR=\"C:\\My App\" \"\" two \"a\"b\"c d\" \"unterminated x");
  EXPECT_EQ(CountParams(), 4);
  EXPECT_EQ(GetParam(0), "D:\\Setup Dir\\Setup");
  EXPECT_EQ(GetParam(1), "/DIR=C:\\My App");
  EXPECT_EQ(GetParam(2), "two");  // the lone "" counts as blank space
  EXPECT_EQ(GetParam(3), "abc d");
  EXPECT_EQ(GetParam(4), "unterminated x");
  EXPECT_EQ(GetParam(5), "");
}

TEST_F(CommandLine, ParametersAreCutAt4096Characters) {
  Use(std::string(5000, 'x'));
  EXPECT_EQ(GetParam(1).size(), 4096u);
}

// A hundred thousand arguments: each one is found by its index and the switch
// loop sees every one (the last /DIR= wins). Scanning the tail again for every
// index made this run for minutes.
TEST_F(CommandLine, ManyArgumentsAreEachReadOnce) {
  constexpr int Count = 100000;
  std::vector<std::string> args = {"C:\\Setup"};
  for (int i = 1; i <= Count; ++i) args.push_back("/DIR=C:\\App" + std::to_string(i));
  // Taken only once `args` is complete: growing the vector moves its strings, and a short string
  // can keep its text inside the object, which would leave these pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  SetCommandLine(CommandLineFromArgs(static_cast<int>(argv.size()), argv.data()), "C:\\Setup");
  ASSERT_EQ(CountParams(), Count);
  EXPECT_EQ(GetParam(1), "/DIR=C:\\App1");
  EXPECT_EQ(GetParam(Count / 2), "/DIR=C:\\App" + std::to_string(Count / 2));
  EXPECT_EQ(GetParam(Count + 1), "");
  ParseLoaderParams();
  ParseCommandLine();
  EXPECT_EQ(InitDir, "C:\\App" + std::to_string(Count));
}

TEST_F(CommandLine, ArgvRoundTrip) {
  const char* argv[] = {"C:\\Setup", "/DIR=C:\\My App", "", "/Silent"};
  // The argument with a blank has to be quoted in the joined line, or /DIR=C:\My App would come
  // back as two parameters.
  SetCommandLine(CommandLineFromArgs(4, argv), "C:\\Setup");
  EXPECT_EQ(GetParam(1), "/DIR=C:\\My App");
  EXPECT_EQ(GetParam(2), "/Silent");  // an empty argument cannot survive: "" is blank
}

TEST_F(CommandLine, NoLoaderMeansMessagesBesideTheProgram) {
  Use("/sl3 1 2 3 4 5");  // the marker is case-sensitive
  TMessagesSource src = ParseLoaderParams();
  EXPECT_FALSE(SetupLdrMode);
  EXPECT_EQ(src.filename, "D:\\Setup Dir\\SETUP.MSG");
  EXPECT_EQ(src.offset, 0);
  EXPECT_EQ(SourceDir, "D:\\Setup Dir");
  EXPECT_EQ(SetupLdrOriginalFilename, "D:\\Setup Dir\\Setup");
  // With no hand-off the numbers count as ordinary parameters, so the switches start right at 1.
  EXPECT_EQ(FirstSwitchIndex, 1);
}

TEST_F(CommandLine, LoaderHandOff) {
  Use("/SL3 1234 \"C:\\setup.exe\" 100 200 300 /Silent");
  TMessagesSource src = ParseLoaderParams();
  EXPECT_TRUE(SetupLdrMode);
  EXPECT_EQ(SetupLdrWnd, 1234);
  EXPECT_EQ(src.filename, "C:\\setup.exe");
  EXPECT_EQ(src.offset, 100);
  EXPECT_EQ(SetupLdrSetupDataOffset, 200);
  EXPECT_EQ(SetupLdrFileDataOffset, 300);
  EXPECT_EQ(SourceDir, "C:\\");  // a drive root keeps its backslash
  // The marker is parameter 1 and its five values (window, file, three offsets) are 2 to 6.
  EXPECT_EQ(FirstSwitchIndex, 7);
  ParseCommandLine();
  EXPECT_TRUE(InitSilent);
}

TEST_F(CommandLine, NonNumericLoaderParameterFails) {
  Use("/SL3 12x C:\\s.exe 1 2 3");
  try {
    ParseLoaderParams();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
  }
}

TEST_F(CommandLine, Switches) {
  // Names match in any case, and an unknown switch, an empty value or an /SL3 that is not first
  // does not stop the parse.
  Use("/silent /VERYSILENT /NoRestart /noicons /Components=a,\"b c\" /DIR= /GROUP=My Group "
      "/SaveInf=C:\\s.inf /DetachedMsg /SilentX /Unknown /SL3");
  ParseLoaderParams();
  ParseCommandLine();
  EXPECT_TRUE(InitSilent);
  EXPECT_TRUE(InitVerySilent);
  EXPECT_TRUE(InitNoRestart);
  EXPECT_TRUE(InitNoIcons);
  // The parameter loses its quotes before the list is read: "b c" is two names.
  EXPECT_EQ(InitComponents, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(InitDir, "");
  EXPECT_EQ(InitGroup, "My");  // "Group" is a parameter of its own
  EXPECT_EQ(InitSaveInf, "C:\\s.inf");
  EXPECT_TRUE(InitDetachedMsg);
}

TEST_F(CommandLine, LaterSwitchOverridesEarlier) {
  Use("/DIR=C:\\one /dir=C:\\two /Components=x /Components=y");
  ParseLoaderParams();
  ParseCommandLine();
  EXPECT_EQ(InitDir, "C:\\two");
  // A repeated list replaces the earlier one; it is not appended to it.
  EXPECT_EQ(InitComponents, std::vector<std::string>{"y"});
}

TEST_F(CommandLine, SettingsFileOverridesTheCommandLine) {
  kovo_test::TempMachine machine;
  ASSERT_TRUE(SetIniString("Setup", "Silent", "1", "C:\\load.inf"));
  ASSERT_TRUE(SetIniString("Setup", "Dir", "C:\\From File", "C:\\load.inf"));
  ASSERT_TRUE(SetIniString("Setup", "Components", "p,q", "C:\\load.inf"));
  Use("/DIR=C:\\cmd /GROUP=G /LoadInf=C:\\load.inf");
  ParseLoaderParams();
  ParseCommandLine();
  EXPECT_TRUE(InitSilent);
  EXPECT_EQ(InitDir, "C:\\From File");
  EXPECT_EQ(InitGroup, "G");  // absent keys keep their value
  EXPECT_EQ(InitComponents, (std::vector<std::string>{"p", "q"}));

  // The fixture resets only between tests, and the first half left its values behind. A missing
  // settings file then changes nothing and raises no error.
  ResetCommandLineGlobals();
  Use("/DIR=C:\\cmd /LoadInf=C:\\missing.inf");
  ParseLoaderParams();
  ParseCommandLine();
  EXPECT_EQ(InitDir, "C:\\cmd");
}

TEST_F(CommandLine, SaveInfWritesTheChoices) {
  kovo_test::TempMachine machine;
  ChosenDirValue = "C:\\App";
  ChosenGroupValue = "Grp";
  ChosenNoIcons = true;
  ChosenComponents = {"main", "help files"};
  SaveInf("C:\\save.inf");
  EXPECT_EQ(GetIniString("Setup", "Dir", "", "C:\\save.inf"), "C:\\App");
  EXPECT_EQ(GetIniString("Setup", "Group", "", "C:\\save.inf"), "Grp");
  EXPECT_EQ(GetIniString("Setup", "NoIcons", "", "C:\\save.inf"), "1");
  // Names are joined by commas, and the one with a blank is quoted so that it stays one name.
  EXPECT_EQ(GetIniString("Setup", "Components", "", "C:\\save.inf"), "main,\"help files\"");
  // SetUp does not make this call, so the run's values are dropped here.
  ResetRunGlobals();
}

}  // namespace
}  // namespace setup
