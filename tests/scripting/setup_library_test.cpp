// The setup function library through kovo-script --setup: each case is the
// body of a script function run against a small setup and a fresh NT 4.0
// machine, with the text it returns (or the error it shows).
#include "scripting/setup_library.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "script/engine.h"
#include "scripting/script_host.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;

// Result of one kovo-script run. An exit_code of -1 remains when the process ended without a
// normal exit, so it can match neither the 0 nor the 1 that the tests expect.
struct Output {
  int exit_code = -1;
  std::string out, err;
};

// Makes one shell word of any text. Inside single quotes the shell treats only the quote itself as
// special, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Paths with spaces or dollar signs pass through unchanged.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// with no error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file and creates missing parent folders first. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before a command started next reads
// it.
void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Helpers every case may use, then the case's function T.
constexpr const char* kPrelude = R"(
function BS(B: Boolean): String;
begin
  if B then Result := 'T' else Result := 'F';
end;
)";

// One machine and one built setup serve all tests of the suite. Every Call starts a new process,
// so mutexes, the current directory and an open file search end with it, but files and registry
// values on the machine stay. That is why cases use file names of their own, such as C:\t.ini,
// C:\n.ini and C:\b.ini; a new case should do the same.
class SetupLibrary : public ::testing::Test {
 protected:
  // Runs once before the first test. It returns void because ASSERT_EQ leaves the function with a
  // plain return on failure.
  static void SetUpTestSuite() {
    machine_ = new kovo_test::TempMachine(platform::MachineOptions{});
    dir_ = new fs::path(kovo_test::MakeTempDir("setuplib"));
    // The only file of the setup. The ExtractTemporaryFiles case asks for it as PAYLOAD.TXT and
    // then finds it as {tmp}\payload.txt, so its name and that case belong together.
    WriteAll(*dir_ / "files" / "payload.txt", "payload");
    WriteAll(*dir_ / "setup.json", R"({
  "Setup": {"AppName": "Lib", "DefaultDirName": "{pf}\\Lib"},
  "Files": [{"Source": "files/payload.txt", "DestName": "{app}\\payload.txt"}]
})");
    // Builds the setup folder "out" that Call later hands to --setup. The tool's error text is
    // merged into its normal output so that both show up in the test log.
    const std::string cmd = Quote(kovo_test::ProgramPath("kovo-mksetup")) + " " +
                            Quote((*dir_ / "setup.json").string()) + " -o " +
                            Quote((*dir_ / "out").string()) + " 2>&1";
    // Without a built setup no case can work, so the rest of the preparation is skipped when the
    // tool fails.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const fs::path c = machine_->drive_c();
    // The cases load this as C:\lib.dll and call AddNumbers and UpperText in it. copy_file throws
    // if the target already exists, which a fresh machine rules out.
    fs::copy_file(KOVO_TEST_LIBRARY, c / "lib.dll");
    fs::copy_file(fs::path(KOVO_SOURCE_DIR) / "tests/platform/fixtures/kovo_test.tlb",
                  c / "kovo_test.tlb");
    // A program for the InstExec case that ends at once with code 0. It is a script of the host,
    // so it needs the execute permission set below before it can be started.
    WriteAll(c / "ok.sh", "#!/bin/sh\nexit 0\n");
    fs::permissions(c / "ok.sh", fs::perms::owner_all);
  }
  static void TearDownTestSuite() {
    // Both objects are held by plain pointers so that they live exactly as long as the suite.
    // Deleting dir_ frees the path object and does not touch the folder it names.
    delete machine_;
    delete dir_;
  }

  // Runs function T with `body` (locals S, S2, I, E, H, P, B and the Longint R,
  // which "var ...: Longint" parameters need).
  Output Call(const std::string& body) {
    // Each call overwrites the same case.pas and err.txt, so calls must run one after another and
    // not in parallel on one fixture.
    const fs::path script = *dir_ / "case.pas";
    WriteAll(script,
             std::string(kPrelude) +
                 "function T: String;\nvar S, S2: String; I, E, H, P: Integer; R: Longint; B: "
                 "Boolean;\nbegin\n" +
                 body + "\nend;\n\nbegin\nend.\n");
    // popen delivers a single stream, so error text goes to a file and stays apart from the
    // returned text. The shell empties the file at each start, so nothing of an earlier case
    // remains.
    const fs::path err = *dir_ / "err.txt";
    // The assignment in front of the command sets KOVO_MSGBOX for this one process and leaves the
    // test's own environment alone.
    const std::string cmd = "KOVO_MSGBOX=default " + Quote(kovo_test::ProgramPath("kovo-script")) +
                            " " + Quote(script.string()) + " --setup " +
                            Quote((*dir_ / "out").string()) + " --call T 2>" + Quote(err.string());
    Output o;
    FILE* pipe = popen(cmd.c_str(), "r");
    char buf[4096];
    // Reads until the child closes its output, before pclose, so the child is never cut off while
    // still writing. The count n is passed along because buf has no terminating zero.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) o.out.append(buf, n);
    // pclose waits for the child and returns a wait status, not the exit code. An exit with 1 has
    // to be unpacked with WEXITSTATUS, and a child killed by a signal is reported as -1.
    const int status = pclose(pipe);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose, when the child has ended and its error text is complete.
    o.err = ReadAll(err);
    // Takes off one line end only: "T\n" becomes "T" and a lone "\n" becomes an empty string. Line
    // ends that belong to the returned text itself stay, and err keeps its own.
    if (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
    return o;
  }

  static kovo_test::TempMachine* machine_;
  static fs::path* dir_;
};

// Null until SetUpTestSuite has run, so neither pointer may be used from static initialisers or
// from a test outside this fixture.
kovo_test::TempMachine* SetupLibrary::machine_ = nullptr;
fs::path* SetupLibrary::dir_ = nullptr;

// One table row: a label for failure messages, the Pascal statements for the body of T, and the
// expected text. That text is the normal output in the first test and the error output without its
// line end in the second.
struct Case {
  const char* what;
  const char* body;
  const char* expected;
};

// Checks the library by results. Most bodies join several answers into one string, with BS giving
// T or F for each, so the expected text is read from left to right. In "file tests", TTFF means
// that win.ini exists, the Windows folder exists, C:\nope does not, and a folder does not count as
// a file.
TEST_F(SetupLibrary, FunctionsOfEveryGroupWorkOnTheMachine) {
  // Some rows pin down edge cases. GetIniInt returns the stored 11 for the range 0, 0 but the
  // default 5 for the range 1 to 10. InstallOnThisVersion gives 0 for a fit, 1 for '4.0,0', 2 for
  // '0,5.0', 3 when the upper limit '0,4.0' is reached, and 4 for '3.1,4.0'. Trim also removes
  // inner blanks, so ' a b ' becomes 'ab'. In "casts", UpperText changes S through the pointer P,
  // and P + 1 then reads 'BC'.
  const Case cases[] = {
      // Files, INI files, environment, paths and platform.
      {"file tests",
       "Result := BS(FileExists(GetWinDir + '\\win.ini')) + BS(DirExists(GetWinDir + '\\')) + "
       "BS(FileOrDirExists('C:\\nope')) + BS(FileExists(GetWinDir))",
       "TTFF"},
      {"INI round trip",
       "Result := BS(SetIniString('S', 'K', 'v', 'C:\\t.ini')) + GetIniString('S', 'K', 'd', "
       "'C:\\t.ini') + GetIniString('S', 'X', 'd', 'C:\\t.ini')",
       "Tvd"},
      {"GetIniInt ranges",
       "SetIniInt('N', 'A', 11, 'C:\\n.ini'); SetIniString('N', 'B', 'abc', 'C:\\n.ini'); Result "
       ":= IntToStr(GetIniInt('N', 'A', 5, 0, 0, 'C:\\n.ini')) + ' ' + IntToStr(GetIniInt('N', "
       "'A', 5, 1, 10, 'C:\\n.ini')) + ' ' + IntToStr(GetIniInt('N', 'B', 5, 0, 0, 'C:\\n.ini')) + "
       "' ' + IntToStr(GetIniInt('N', 'Z', 5, 0, 0, 'C:\\n.ini'))",
       "11 5 5 5"},
      {"INI keys and sections",
       "SetIniBool('B', 'On', True, 'C:\\b.ini'); Result := BS(GetIniBool('B', 'On', False, "
       "'C:\\b.ini')) + BS(IniKeyExists('B', 'On', 'C:\\b.ini')) + BS(IsIniSectionEmpty('B', "
       "'C:\\b.ini')); DeleteIniEntry('B', 'On', 'C:\\b.ini'); Result := Result + "
       "BS(IniKeyExists('B', 'On', 'C:\\b.ini')); SetIniString('B', 'X', '1', 'C:\\b.ini'); "
       "DeleteIniSection('B', 'C:\\b.ini'); Result := Result + BS(IsIniSectionEmpty('B', "
       "'C:\\b.ini'))",
       "TTFFT"},
      {"WIN.INI for an empty name",
       "SetIniString('Kovo', 'K', 'w', ''); Result := GetIniString('Kovo', 'K', '', GetWinDir + "
       "'\\WIN.INI')",
       "w"},
      {"environment",
       "Result := BS(GetEnv('TEMP') <> '') + '[' + GetEnv('KOVO_NO_SUCH_VARIABLE') + ']'", "T[]"},
      {"parameters",
       "Result := IntToStr(ParamCount) + '[' + ParamStr(3) + ']' + ExtractFileName(ParamStr(0)) + "
       "'[' + GetCmdTail + ']'",
       "0[]Setup[]"},
      {"backslashes",
       "Result := AddBackslash('') + '|' + AddBackslash('C:\\a') + '|' + "
       "RemoveBackslash('C:\\a\\') + '|' + RemoveBackslashUnlessRoot('C:\\') + '|' + "
       "RemoveBackslashUnlessRoot('\\') + '|' + RemoveBackslashUnlessRoot('C:\\a\\')",
       "|C:\\a\\|C:\\a|C:\\|\\|C:\\a"},
      {"quotes",
       "Result := AddQuotes(' a b ') + '|' + AddQuotes('ab') + '|' + AddQuotes('\"a b\"') + '|' + "
       "RemoveQuotes('\"\"x\"\"')",
       "\"a b\"|ab|\"a b\"|x"},
      {"StringChange",
       "S := 'aa'; StringChange(S, 'a', 'aa'); S2 := 'xy'; StringChange(S2, '', 'z'); Result := S "
       "+ '|' + S2",
       "aaaa|xy"},
      {"ConvertPercentStr",
       "S := 'a%20b'; S2 := 'c%41%2'; Result := BS(ConvertPercentStr(S)) + S + '|' + "
       "BS(ConvertPercentStr(S2)) + S2",
       "Ta b|FcA%2"},
      {"platform",
       "Result := BS(UsingWinNT) + BS(UsingNewGUI) + BS(UsingWindows4) + BS(IsAdminLoggedOn)",
       "TTTT"},
      {"directories",
       "Result := GetWinDir + '|' + GetSystemDir + '|' + BS(Copy(GetTempDir, Length(GetTempDir), "
       "1) = '\\') + '|' + GetShortName('C:\\Program Files')",
       "C:\\WINNT|C:\\WINNT\\system32|T|C:\\PROGRA~1"},
      {"FileCopy",
       "Result := BS(FileCopy(GetWinDir + '\\win.ini', 'C:\\copy.ini', False, 0)) + "
       "BS(FileCopy(GetWinDir + '\\win.ini', 'C:\\copy.ini', True, 0)) + "
       "BS(FileExists('C:\\copy.ini'))",
       "TFT"},
      {"RegQueryStringValue",
       "S := 'kept'; Result := BS(RegQueryStringValue(HKEY_LOCAL_MACHINE, "
       "'Software\\Microsoft\\Windows\\CurrentVersion', 'ProgramFilesDir', S2)) + S2 + '|' + "
       "BS(RegQueryStringValue(HKEY_LOCAL_MACHINE, 'Software\\Nope', 'X', S)) + S",
       "TC:\\Program Files|Fkept"},
      // Temporary files of the setup.
      {"ExtractTemporaryFiles",
       "Result := BS(ExtractTemporaryFiles('nomatch.txt')) + "
       "BS(ExtractTemporaryFiles('PAYLOAD.TXT')) + "
       "BS(FileExists(ChangeDirConst('{tmp}\\payload.txt')))",
       "TTT"},
      // Support routines and programs.
      {"names",
       "Result := BS(GetComputerNameString <> '') + BS(GetUserNameString <> '') + "
       "BS(FileExists(GenerateUniqueName('C:\\', '.tmp')))",
       "TTF"},
      {"DelTree",
       "ForceDirectories('C:\\tree\\sub'); SetIniString('a', 'b', 'c', 'C:\\tree\\sub\\x.ini'); "
       "Result := BS(DelTree('C:\\tree', True, True, True)) + BS(DirExists('C:\\tree'))",
       "TF"},
      {"InstExec",
       "E := 77; B := InstExec('C:\\ok.sh', '', 'C:\\', True, False, SW_SHOWNORMAL, E); Result := "
       "BS(B) + IntToStr(E) + '|' + BS(InstExec('C:\\nope.exe', '', '', True, False, "
       "SW_SHOWNORMAL, E)) + IntToStr(E)",
       "T77|F2"},
      {"InstShellExec without association",
       "E := 0; SetIniString('a', 'b', 'c', 'C:\\x.kovonoassoc'); Result := "
       "BS(InstShellExec('C:\\x.kovonoassoc', '', '', SW_SHOWNORMAL, E)) + IntToStr(E) + "
       "BS(InstShellExec('C:\\nope.kovonoassoc', '', '', SW_SHOWNORMAL, E)) + IntToStr(E)",
       "F31F2"},
      {"mutexes",
       "CreateMutex('KovoScriptMutex'); Result := BS(CheckForMutexes('nope,KovoScriptMutex')) + "
       "BS(CheckForMutexes('nope'))",
       "TF"},
      // Shortcuts, type libraries and the folder browser (unattended: cancelled).
      {"RegisterTypeLibrary",
       "RegisterTypeLibrary('C:\\kovo_test.tlb'); Result := "
       "BS(RegQueryStringValue(HKEY_CLASSES_ROOT, "
       "'TypeLib\\{6F1C3A2E-9B4D-4E21-8A7F-2C5D0E9B1A34}\\2.5', '', S)) + S",
       "TKovo Test Type Library"},
      {"CreateShellLink",
       "ForceDirectories('C:\\Links'); Result := BS(CreateShellLink('C:\\Links\\Win.lnk', 'The "
       "file', GetWinDir + '\\win.ini', '/x', 'C:\\', '', 0, SW_SHOWNORMAL)) + "
       "BS(FileExists('C:\\Links\\Win.lnk')) + BS(CreateShellLink('C:\\Links\\Nowhere.lnk', '', "
       "'', '', '', '', 0, SW_SHOWNORMAL))",
       "TTF"},
      {"SelectDir", "S := 'C:\\'; Result := BS(SelectDir('Where?', S)) + S", "FC:\\"},
      // Setup's state and messages.
      {"constants",
       "Result := ChangeDirConst('{win}\\x') + '|' + ChangeDirConstEx('{olddata}', 'olddata', 'v')",
       "C:\\WINNT\\x|v"},
      {"ShouldProcessEntry before the wizard", "Result := IntToStr(ShouldProcessEntry('', ''))",
       "2"},
      {"GetShellFolder",
       "Result := BS(GetShellFolder(False, sfDesktop) <> '') + '[' + GetShellFolder(False, 99) + "
       "']'",
       "T[]"},
      {"InstallOnThisVersion",
       "Result := IntToStr(InstallOnThisVersion('4.1,4.0', '0,0')) + "
       "IntToStr(InstallOnThisVersion('3.1,4.0', '0,0')) + "
       "IntToStr(InstallOnThisVersion('4.0,3.5', '0,0')) + IntToStr(InstallOnThisVersion('4.0', "
       "'0,0')) + IntToStr(InstallOnThisVersion('4.0,0', '0,0')) + "
       "IntToStr(InstallOnThisVersion('0,5.0', '0,0')) + IntToStr(InstallOnThisVersion('0,4.0sp3', "
       "'0,0')) + IntToStr(InstallOnThisVersion('4.0,4.0', '0,4.0')) + "
       "IntToStr(InstallOnThisVersion('4.0sp1,4.0', '0,0'))",
       "044412034"},
      {"SetupMessage",
       "Result := BS(SetupMessage(msgSetupAppTitle) = SetupMessage(msgSetupAppTitle + 256)) + "
       "BS(SetupMessage(msgSetupAppTitle) <> '') + '[' + SetupMessage(200) + ']'",
       "TT[]"},
      {"AddPeriod",
       "Result := AddPeriod('') + '|' + AddPeriod('a') + '|' + AddPeriod('a!') + '|' + "
       "AddPeriod('a.')",
       "|a.|a!|a."},
      // The runtime's functions.
      {"Trim is the built-in one",
       "Result := '[' + Trim(' a b ') + '][' + TrimLeft(' a ') + '][' + TrimRight(' a ') + ']'",
       "[ab][a ][ a]"},
      {"file names",
       "Result := ExtractFileDir('C:\\a\\b.txt') + '|' + ExtractFileDir('C:\\b.txt') + '|' + "
       "ExtractFileExt('C:\\a.b\\c') + '|' + ExtractFileExt('x.tar.gz') + '|' + "
       "ExtractFileName('C:\\a\\b.txt') + '|' + ExtractFilePath('C:\\a\\b.txt') + '|' + "
       "ExtractFileDrive('\\\\srv\\share\\x') + '|' + ChangeFileExt('C:\\a\\b.txt', '.ini')",
       "C:\\a|C:\\||.gz|b.txt|C:\\a\\|\\\\srv\\share|C:\\a\\b.ini"},
      {"current directory",
       "Result := BS(SetCurrentDir('C:\\WINNT')) + GetCurrentDir + '|' + ExpandFileName('x.txt') + "
       "'|' + BS(SetCurrentDir('C:\\nope'))",
       "TC:\\WINNT|C:\\WINNT\\x.txt|F"},
      {"file operations",
       "SetIniString('a', 'b', 'c', 'C:\\r1.ini'); Result := BS(RenameFile('C:\\r1.ini', "
       "'C:\\r2.ini')) + BS(FileExists('C:\\r2.ini')) + BS(DeleteFile('C:\\r2.ini')) + "
       "BS(DeleteFile('C:\\r2.ini')) + BS(CreateDir('C:\\d1')) + BS(CreateDir('C:\\d1')) + "
       "BS(RemoveDir('C:\\d1'))",
       "TTTFTFT"},
      {"FileSearch",
       "Result := FileSearch('win.ini', 'C:\\nope;' + GetWinDir) + '|' + FileSearch('nope.ini', "
       "GetWinDir)",
       "C:\\WINNT\\win.ini|"},
      {"DiskFree and DiskSize",
       "Result := IntToStr(DiskFree(25)) + IntToStr(DiskSize(25)) + BS(DiskSize(3) <> -1)",
       "-1-1T"},
      {"comparisons",
       "Result := BS(CompareStr('a', 'B') > 0) + BS(CompareText('a', 'B') < 0) + "
       "BS(CompareText('abc', 'ABC') = 0) + BS(CompareStr('ab', 'abc') < 0)",
       "TTTT"},
      {"Format",
       "Result := Format2('%s-%s', 'a', 'b') + '|' + Format1('100%%', 'x') + '|' + "
       "Format4('%s%s%s%s', '1', '2', '3', '4')",
       "a-b|100%|1234"},
      {"dates",
       "Result := IntToStr(Length(GetTimeString)) + IntToStr(Length(GetDateString)) + "
       "IntToStr(Length(GetDateTimeString))",
       "51017"},
      {"SysErrorMessage", "Result := BS(SysErrorMessage(2) <> '')", "T"},
      {"FindFirst and FindNext",
       "Result := '[' + FindNext + ']'; ForceDirectories('C:\\fd'); SetIniString('a', 'b', 'c', "
       "'C:\\fd\\one.ini'); Result := Result + FindFirst('C:\\fd\\*.ini') + '[' + FindNext + '][' "
       "+ FindNext + '][' + FindFirst('C:\\fd\\*.nope') + ']'",
       "[]one.ini[][][]"},
      {"ForceDirectories",
       "ForceDirectories('C:\\f1\\f2\\f3\\'); Result := BS(DirExists('C:\\f1\\f2\\f3'))", "T"},
      // Windows, messages and libraries.
      {"window messages",
       "I := RegisterWindowMessage('KovoMsg'); Result := BS(I = RegisterWindowMessage('KOVOMSG')) "
       "+ BS(I >= $C000) + BS(I <> RegisterWindowMessage('Other')) + "
       "IntToStr(FindWindowByClassName('Nope')) + IntToStr(SendMessage(12345, 16, 0, 0)) + "
       "BS(PostMessage(12345, 16, 0, 0))",
       "TTT00F"},
      {"libraries",
       "H := LoadDLL('C:\\lib.dll', E); R := 9; Result := BS(H <> 0) + IntToStr(E) + "
       "BS(CallDLLProc(H, 'AddNumbers', 2, 3, R)) + IntToStr(R) + BS(CallDLLProc(H, 'Nope', 1, 1, "
       "R)) + IntToStr(R) + BS(FreeDLL(H)) + '|' + IntToStr(LoadDLL('C:\\missing.dll', E)) + "
       "IntToStr(E)",
       "T0T5F5T|0126"},
      {"casts",
       "S := 'abc'; P := CastStringToInteger(S); H := LoadDLL('C:\\lib.dll', E); CallDLLProc(H, "
       "'UpperText', P, 10, R); Result := CastIntegerToString(P) + IntToStr(R) + "
       "CastIntegerToString(P + 1) + '[' + CastIntegerToString(12345) + '][' + "
       "CastIntegerToString(0) + ']'",
       "ABC13BC[][]"},
      // Wizard values before the wizard exists.
      {"wizard values",
       "Result := '[' + WizardDirValue + WizardGroupValue + WizardSetupType + "
       "WizardSelectedComponents(False) + WizardSelectedTasks(True) + ']' + BS(WizardNoIcons) + "
       "BS(WizardSilent) + BS(Terminated)",
       "[]FFF"},
      // The constant tables.
      {"constant values",
       "Result := IntToStr(csTerminate) + ' ' + IntToStr(wpFinished) + ' ' + "
       "IntToStr(mbCriticalError) + ' ' + IntToStr(sfLocalAppData) + ' ' + IntToStr(srUnknown) + ' "
       "' + IntToStr(irInvalid) + ' ' + IntToStr(msgAboutSetupMenuItem) + ' ' + "
       "IntToStr(MSGYESRADIO) + ' ' + IntToStr(MB_RETRYCANCEL) + ' ' + IntToStr(mb_DefButton3) + ' "
       "' + IntToStr(MB_SETFOREGROUND) + ' ' + IntToStr(IDNO) + ' ' + IntToStr(fmShareDenyNone) + "
       "' ' + IntToStr(HKEY_CLASSES_ROOT) + ' ' + IntToStr(HKEY_DYN_DATA) + ' ' + "
       "IntToStr(SW_SHOWMINNOACTIVE)",
       "4 11 3 10 2 4 0 179 5 512 65536 7 64 -2147483648 -2147483642 7"},
      {"result-less functions yield False", "Result := BS(ScriptDlgPageClose(True))", "F"},
  };
  for (const Case& c : cases) {
    // Adds the label to every failure inside this pass. Without it all rows would fail at the same
    // source line and could not be told apart.
    SCOPED_TRACE(c.what);
    const Output o = Call(c.body);
    // EXPECT lets the remaining rows run after a failure, and the error text shows why the script
    // stopped.
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, c.expected);
  }
}

// Here the script must stop inside T. The format rows cover specifiers that do not suit text
// arguments or ask for more arguments than given; the others cover a failed load, a service that
// needs the wizard, and a statement the engine rejects.
TEST_F(SetupLibrary, FaultsAndMissingServicesStopTheCallWithTheirText) {
  const Case cases[] = {
      {"%d takes no text", "Result := Format1('%d', 'x')",
       "Format '%d' invalid or incompatible with argument."},
      {"a %s past the arguments", "Result := Format1('%s%s', 'x')",
       "Format '%s%s' invalid or incompatible with argument."},
      {"%n would write memory", "Result := Format2('%n%s', 'x', 'y')",
       "Format '%n%s' invalid or incompatible with argument."},
      {"a width from the arguments", "Result := Format1('%*s', 'x')",
       "Format '%*s' invalid or incompatible with argument."},
      {"a lone percent at the end", "Result := Format1('50%', 'x')",
       "Format '50%' invalid or incompatible with argument."},
      {"a type library that cannot be loaded", "RegisterTypeLibrary('C:\\x.tlb'); Result := 'done'",
       "LoadTypeLib failed; code 0x80029c4a."},
      {"the script page", "Result := BS(InputQuery('Name?', S))",
       "Script error: the wizard's script page (InputQuery, InputDir, ScriptDlgPage...) needs the "
       "wizard, which does not exist yet."},
      {"a constant cannot be assigned", "csStart := 1",
       "Script error on line 9, position 1: error in statement."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Output o = Call(c.body);
    // Code 1 stands for a script that failed. It differs from the 2 for a folder without a setup
    // and from the -1 that Call reports for a crash.
    EXPECT_EQ(o.exit_code, 1);
    // No partial result may be printed once the call has failed.
    EXPECT_EQ(o.out, "");
    // The whole error output is compared, so an extra warning would fail the row. The line end is
    // added because Call strips it from out but not from err.
    EXPECT_EQ(o.err, std::string(c.expected) + "\n");
  }
}

// A folder without a setup is no setup: the tool says so and calls nothing.
TEST_F(SetupLibrary, KovoScriptRefusesAFolderWithoutASetup) {
  // The script itself is valid and T would return True, so a "True" in the output would show that
  // the call went ahead.
  const fs::path script = *dir_ / "plain.pas";
  WriteAll(script, "function T: Boolean;\nbegin\n  Result := True;\nend;\nbegin\nend.\n");
  const fs::path empty = kovo_test::MakeTempDir("nosetup");
  // Both streams are joined because the message may be checked wherever the tool writes it. The
  // command string is a temporary, but it lives until popen has returned.
  FILE* pipe = popen((Quote(kovo_test::ProgramPath("kovo-script")) + " " + Quote(script.string()) +
                      " --setup " + Quote(empty.string()) + " --call T 2>&1")
                         .c_str(),
                     "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  // rfind with position 0 can match only at the very start, so this tests for a prefix: the result
  // is 0 or npos.
  EXPECT_EQ(out.rfind("kovo-script: ", 0), 0u) << out;
  EXPECT_EQ(out.find("True"), std::string::npos) << out;
}

// A script's shortcut is a real Shell Link file that independent tools read.
TEST_F(SetupLibrary, CreateShellLinkWritesALinkThatLnkinfoReads) {
  // Uses a description, arguments and a show mode that differ from the CreateShellLink row above,
  // and a folder of its own, so the two links cannot be confused.
  const Output o = Call(
      "ForceDirectories('C:\\Docs'); Result := BS(CreateShellLink('C:\\Docs\\Ini.lnk', 'Settings "
      "file', GetWinDir + '\\win.ini', '/edit', GetWinDir, '', 0, SW_SHOWMAXIMIZED))");
  // Without a link there is nothing for lnkinfo to read, so the test ends here.
  ASSERT_EQ(o.out, "T") << o.err;
  // The script's C:\Docs\Ini.lnk is an ordinary file below drive_c() on the host, where lnkinfo
  // can open it. If the tool is not installed, the shell reports that in info and the status below
  // is not 0.
  FILE* pipe = popen(
      ("lnkinfo " + Quote((machine_->drive_c() / "Docs" / "Ini.lnk").string()) + " 2>&1").c_str(),
      "r");
  std::string info;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) info.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << info;
  EXPECT_NE(info.find("Settings file"), std::string::npos) << info;
  EXPECT_NE(info.find("/edit"), std::string::npos) << info;
  // The script passed win.ini in lower case, but the link is expected to hold C:\WINNT\WIN.INI.
  // The tabs are part of lnkinfo's own layout, so a tool that prints it differently fails here.
  EXPECT_NE(info.find("Local path\t\t\t: C:\\WINNT\\WIN.INI"), std::string::npos) << info;
}

// The registrations themselves: 121 setup functions after the standard
// library without its math, in table order, and the first Trim the built-in.
TEST(SetupLibraryRegistration, RegistersTheGroupsInOrderAfterTheStandardLibrary) {
  // The engine is built on state, and state on host. Declared in this order, they are destroyed in
  // reverse, so neither is gone while the engine still exists. No machine or setup is needed here.
  setup::TBuiltInScriptHost host;
  setup::TSetupLibraryState state(host);
  script::TQelPasScript engine(&state);
  // A name other than SYSTEM is refused and must leave the engine empty. The same engine is used
  // again below, and anything left behind would shift the positions counted there.
  EXPECT_EQ(setup::RegisterSetupLibrary(&state, engine, "OTHER"), script::seUnknownIdentifier);
  EXPECT_TRUE(engine.Procedures().empty());

  // A second engine with only the standard library serves as a measure: its number of procedures
  // is the index at which the setup functions begin in the first engine. The argument true leaves
  // out the math functions, as the checks for SIN and ROUND show.
  script::TQelPasScript standard;
  standard.RegisterStandardLibrary(true);
  ASSERT_EQ(setup::RegisterSetupLibrary(&state, engine, "SYSTEM"), 0);
  const auto& procs = engine.Procedures();
  // If the standard library had 50 procedures, the setup functions would fill indexes 50 to 170.
  const std::size_t first = standard.Procedures().size();
  std::vector<std::string> names;
  for (std::size_t i = first; i < procs.size(); ++i) names.push_back(procs[i]->Name);
  // Stops before front() and back(), which must not be called on an empty vector.
  ASSERT_EQ(names.size(), 121u);
  // The group tables are added up separately and compared with the same number as the registered
  // names. A function added to a table therefore changes both counts of 121, and a new group also
  // changes the 13.
  std::size_t total = 0;
  for (const auto& g : setup::SetupFunctionGroups()) total += g.size();
  EXPECT_EQ(setup::SetupFunctionGroups().size(), 13u);
  EXPECT_EQ(total, 121u);
  // The first and last names check the table order. Names are stored in capitals, so lookups here
  // are written that way too.
  EXPECT_EQ(names.front(), "SCRIPTDLGPAGEOPEN");
  EXPECT_EQ(names.back(), "TERMINATED");
  // One of these names is the beginning of the other, so both are looked for as whole names.
  EXPECT_NE(std::find(names.begin(), names.end(), "CHANGEDIRCONST"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "CHANGEDIRCONSTEX"), names.end());
  // Trim: the built-in registration comes first, so calls reach it.
  const script::TProcedure* trim = engine.FindProcedure("TRIM");
  ASSERT_NE(trim, nullptr);
  // The setup tables register a Trim as well; it keeps its place in the list although calls go to
  // the other one.
  EXPECT_NE(std::find(names.begin(), names.end(), "TRIM"), names.end());
  // Compares addresses, not names, since both procedures are called TRIM. If the one found is none
  // of the setup entries, it must come from the standard part.
  for (std::size_t i = first; i < procs.size(); ++i) EXPECT_NE(procs[i].get(), trim);
  EXPECT_EQ(engine.FindProcedure("SIN"), nullptr);
  EXPECT_EQ(engine.FindProcedure("ROUND"), nullptr);
  // A declaration's "const" is gone and its var parameters stay by reference.
  const script::TProcedure* inst = engine.FindProcedure("INSTEXEC");
  ASSERT_NE(inst, nullptr);
  // Matches the seven arguments in the InstExec row and has to hold before Params[6] is read.
  ASSERT_EQ(inst->Params.size(), 7u);
  EXPECT_EQ(inst->Params[0].Name, "FILENAME");
  // The last parameter is the E of the InstExec row. Only by reference can the function hand its
  // error code back, as the 2 for C:\nope.exe shows.
  EXPECT_TRUE(inst->Params[6].ByRef);
  EXPECT_FALSE(inst->Params[0].ByRef);
}

}  // namespace
