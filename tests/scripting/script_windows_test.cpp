// End-to-end: a script inside the real Setup finds Setup's own windows and
// sends and posts messages to them. What it finds is logged into an INI file
// of the machine; what the windows do shows in the message boxes they put up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell_run.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using kovo_test::Quote;
using kovo_test::ReadFile;
using kovo_test::Shell;
using kovo_test::SplitLines;
using kovo_test::WriteFile;
using RunResult = kovo_test::ShellResult;

// L appends "<n>=<text>" to [Log] of C:\events.ini; BS writes a Boolean.
constexpr const char* kHelpers = R"(var N: Integer;

procedure L(S: String);
begin
  SetIniString('Log', IntToStr(N), S, 'C:\events.ini');
  N := N + 1;
end;

function BS(B: Boolean): String;
begin
  if B then Result := 'T' else Result := 'F';
end;
)";

// Message numbers as a script writes them.
constexpr const char* kMessages = R"(
const
  WM_CLOSE = $10;
  WM_GETTEXTLENGTH = $E;
  WM_ERASEBKGND = $14;
  WM_GETDLGCODE = $87;
  WM_SYSCOMMAND = $112;
  WM_NEXTSTEP = $133C;
  ABOUT_COMMAND = 9999;
)";

class ScriptWindows : public ::testing::Test {
 protected:
  ScriptWindows() : dir_(kovo_test::MakeTempDir("windows")) {
    WriteFile(dir_ / "files" / "a.txt", "a");
  }

  // A setup named "Windows" that installs a.txt with `script`.
  fs::path Make(const std::string& script) {
    WriteFile(dir_ / "script.pas", std::string(kHelpers) + kMessages + script);
    WriteFile(dir_ / "setup.json", R"({
  "Setup": {"AppName": "Windows", "DefaultDirName": "{pf}\\Windows App",
            "Code": {"File": "script.pas"}},
  "Files": [{"Source": "files/a.txt", "DestName": "{app}\\a.txt"}]
})");
    const fs::path out = dir_ / "out";
    const RunResult r = Shell(Quote(kovo_test::ProgramPath("kovo-mksetup")) + " " +
                              Quote((dir_ / "setup.json").string()) + " -o " + Quote(out.string()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return out;
  }

  RunResult Setup(const fs::path& setup, const std::string& args, const std::string& env = "") {
    return Shell("KOVO_MSGBOX=default " + env + " timeout 60 " + Quote((setup / "Setup").string()) +
                 " " + args);
  }

  Lines Log() {
    Lines events;
    for (const std::string& l : SplitLines(ReadFile(machine_.drive_c() / "events.ini")))
      if (std::size_t eq = l.find('='); eq != std::string::npos) events.push_back(l.substr(eq + 1));
    return events;
  }

  // The message boxes of a run in order: the About box as "About", the
  // script's own boxes by their text.
  static Lines Boxes(const RunResult& r) {
    Lines boxes;
    for (const std::string& l : SplitLines(r.output)) {
      if (l.rfind("MessageBox [", 0) != 0) continue;
      if (l.find("Kovo Setup version") != std::string::npos) {
        boxes.push_back("About");
      } else {
        const std::size_t start = l.find("] ") + 2;
        boxes.push_back(l.substr(start, l.rfind(" -> ") - start));
      }
    }
    return boxes;
  }

  fs::path AppDir() { return machine_.drive_c() / "Program Files" / "Windows App"; }

  kovo_test::TempMachine machine_;
  fs::path dir_;
};

// What a script finds and what the windows answer, in a very silent run
// (the wizard exists there but is never shown). Each logged line is
// "what: result".
TEST_F(ScriptWindows, FindsSetupsWindowsAndGetsTheirAnswers) {
  const fs::path setup = Make(R"(
function InitializeSetup: Boolean;
begin
  L('before the windows: ' + ChangeDirConst('{hwnd} {wizardhwnd}') + ' ' +
    IntToStr(FindWindowByClassName('TMainForm')));
  Result := True;
end;

procedure CurStepChanged(CurStep: Integer);
var
  M, W: Integer;
  Title: String;
begin
  if CurStep = csCopy then begin
    M := FindWindowByClassName('TMainForm');
    W := FindWindowByClassName('TWizardForm');
    Title := SetupMessage(msgSetupWindowTitle);
    StringChange(Title, '%1', 'Windows');
    L('handles: ' + BS(M <> 0) + BS(W <> 0) + BS(M <> W));
    L('constants: ' + BS(ChangeDirConst('{hwnd}') = IntToStr(M)) +
      BS(ChangeDirConst('{wizardhwnd}') = IntToStr(W)));
    L('class in any case: ' + BS(FindWindowByClassName('twizardFORM') = W));
    // Both windows carry the title here; the wizard, owned by the
    // background window, lies above it.
    L('title: ' + BS(FindWindowByWindowName(Title) = W) +
      BS(FindWindowByWindowName(Uppercase(Title)) = W));
    L('no match: ' + IntToStr(FindWindowByClassName('TForm')) +
      IntToStr(FindWindowByClassName('')) + IntToStr(FindWindowByWindowName('')) +
      IntToStr(FindWindowByWindowName('Windows')));
    L('text length: ' + IntToStr(SendMessage(W, WM_GETTEXTLENGTH, 0, 0) - Length(Title)));
    L('dialog code: ' + IntToStr(SendMessage(M, WM_GETDLGCODE, 0, 0)) + ' ' +
      IntToStr(SendMessage(W, WM_GETDLGCODE, 0, 0)));
    L('erase background: ' + IntToStr(SendMessage(M, WM_ERASEBKGND, 0, 0)) + ' ' +
      IntToStr(SendMessage(W, WM_ERASEBKGND, 0, 0)));
    L('unknown handle: ' + IntToStr(SendMessage(12345, WM_GETTEXTLENGTH, 0, 0)) +
      BS(PostMessage(12345, WM_CLOSE, 0, 0)) + BS(PostMessage(M + 1, WM_CLOSE, 0, 0)));
    L('handle 0: ' + IntToStr(SendMessage(0, WM_GETTEXTLENGTH, 0, 0)) +
      BS(PostMessage(0, WM_CLOSE, 0, 0)));
    L('broadcast: ' + IntToStr(SendBroadcastMessage(WM_GETTEXTLENGTH, 0, 0)) +
      BS(PostBroadcastMessage(WM_ERASEBKGND, 0, 0)) +
      IntToStr(SendMessage(-1, WM_GETTEXTLENGTH, 0, 0)));
  end;
end;

begin
end.
)");
  const RunResult r = Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Log(), (Lines{
                       "before the windows: 0 0 0",
                       "handles: TTT",
                       "constants: TT",
                       "class in any case: T",
                       "title: TT",
                       "no match: 0000",
                       "text length: 0",
                       "dialog code: 2 0",
                       "erase background: 0 1",
                       "unknown handle: 0FF",
                       "handle 0: 0T",
                       "broadcast: 1T1",
                   }));
  EXPECT_TRUE(fs::exists(AppDir() / "a.txt"));
}

// A sent message is handled before SendMessage returns, a posted one once
// the script call is over, a broadcast by every window (the wizard passes
// the About command to the background window).
TEST_F(ScriptWindows, SentMessagesAreHandledAtOncePostedOnesLater) {
  const fs::path setup = Make(R"(
procedure CurStepChanged(CurStep: Integer);
begin
  if CurStep = csCopy then begin
    SendMessage(StrToInt(ChangeDirConst('{hwnd}'), 0), WM_SYSCOMMAND, ABOUT_COMMAND, 0);
    MsgBox('after send', mbInformation, MB_OK);
    SendBroadcastMessage(WM_SYSCOMMAND, ABOUT_COMMAND, 0);
    MsgBox('after broadcast', mbInformation, MB_OK);
    // Past the statement hook's next turn, so nothing handles the posted
    // message before the call ends.
    Sleep(20);
    PostMessage(StrToInt(ChangeDirConst('{wizardhwnd}'), 0), WM_SYSCOMMAND, ABOUT_COMMAND, 0);
    MsgBox('after post', mbInformation, MB_OK);
  end;
end;

begin
end.
)");
  const RunResult r = Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Boxes(r), (Lines{"About", "after send", "About", "About", "after broadcast",
                             "after post", "About"}));
}

// A close posted to the wizard reaches the background window's question
// "Exit Setup?": answered Yes, the run ends before anything is installed.
TEST_F(ScriptWindows, AClosePostedToTheWizardAsksToExitSetup) {
  const fs::path setup = Make(R"(
procedure CurPageChanged(CurPage: Integer);
begin
  if CurPage = wpSelectDir then
    PostMessage(StrToInt(ChangeDirConst('{wizardhwnd}'), 0), WM_CLOSE, 0, 0);
end;

begin
end.
)");
  const RunResult r = Setup(setup, "", "KOVO_WIZARD=default KOVO_MSGBOX=yes");
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_NE(r.output.find("-> yes"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(AppDir()));
}

// WM_NextStep moves the steps on only where they wait for it: on the
// Finished page it ends the run as Finish would, after the script call (so
// the script still hears csTerminate); during the installation, which ends
// that step itself, it is dropped, sent or posted, and the Finished page
// still waits for its click.
TEST_F(ScriptWindows, NextStepMessagesEndOnlyAStepThatWaitsForThem) {
  const std::string events = R"(
procedure CurStepChanged(CurStep: Integer);
begin
  L('CurStepChanged ' + IntToStr(CurStep));
  if (CurStep = csCopy) and AtCopy then begin
    SendMessage(StrToInt(ChangeDirConst('{hwnd}'), 0), WM_NEXTSTEP, 0, 0);
    PostMessage(StrToInt(ChangeDirConst('{hwnd}'), 0), WM_NEXTSTEP, 0, 0);
    Sleep(20);
    L('sent');
  end;
end;

function NextButtonClick(CurPage: Integer): Boolean;
begin
  L('NextButtonClick ' + IntToStr(CurPage));
  Result := True;
end;

procedure CurPageChanged(CurPage: Integer);
begin
  if (CurPage = wpFinished) and not AtCopy then
    SendMessage(StrToInt(ChangeDirConst('{hwnd}'), 0), WM_NEXTSTEP, 0, 0);
end;

procedure DeInitializeSetup;
begin
  L('DeInitializeSetup');
end;

begin
end.
)";
  // Next on wpWelcome, wpSelectDir, wpSelectProgramGroup and wpReady.
  const Lines wizard = {"CurStepChanged 0",  "CurStepChanged 1",  "NextButtonClick 0",
                        "NextButtonClick 4", "NextButtonClick 6", "NextButtonClick 8",
                        "CurStepChanged 2"};
  auto with = [](Lines start, const Lines& rest) {
    start.insert(start.end(), rest.begin(), rest.end());
    return start;
  };
  struct Case {
    const char* what;
    bool at_copy;
    const char* args;
    const char* env;
    Lines log;
  };
  const Case cases[] = {
      {"very silent, during the installation",
       true,
       "/VERYSILENT",
       "",
       {"CurStepChanged 0", "CurStepChanged 1", "CurStepChanged 2", "sent", "CurStepChanged 3",
        "CurStepChanged 4", "DeInitializeSetup"}},
      {"the wizard, during the installation", true, "", "KOVO_WIZARD=default",
       with(wizard, {"sent", "CurStepChanged 3", "NextButtonClick 11", "CurStepChanged 4",
                     "DeInitializeSetup"})},
      {"the wizard, on the Finished page", false, "", "KOVO_WIZARD=default",
       with(wizard, {"CurStepChanged 3", "CurStepChanged 4", "DeInitializeSetup"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(machine_.drive_c() / "events.ini");
    fs::remove_all(AppDir());
    const fs::path setup =
        Make(std::string("const AtCopy = ") + (c.at_copy ? "True" : "False") + ";\n" + events);
    const RunResult r = Setup(setup, c.args, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(Log(), c.log);
    EXPECT_TRUE(fs::exists(AppDir() / "a.txt"));
  }
}

}  // namespace
