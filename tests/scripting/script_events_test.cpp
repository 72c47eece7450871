// End-to-end: installation scripts run by the real Setup on a temporary
// machine. A script logs its events into an INI file of the machine, so the
// log shows which events came, in which order and with which parameters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

// Every event of the script appends "<n>=<event>" to [Log] of C:\events.ini.
constexpr const char* kLogger = R"(var N: Integer;

procedure L(S: String);
begin
  SetIniString('Log', IntToStr(N), S, 'C:\events.ini');
  N := N + 1;
end;
)";

constexpr const char* kAllEvents = R"(
function InitializeSetup: Boolean;
begin
  L('InitializeSetup');
  Result := True;
end;

procedure DeInitializeSetup;
begin
  L('DeInitializeSetup');
end;

procedure CurStepChanged(CurStep: Integer);
begin
  L('CurStepChanged ' + IntToStr(CurStep));
end;

procedure CurPageChanged(CurPage: Integer);
begin
  L('CurPageChanged ' + IntToStr(CurPage));
end;

function SkipCurPage(CurPage: Integer): Boolean;
begin
  L('SkipCurPage ' + IntToStr(CurPage));
  Result := False;
end;

function NextButtonClick(CurPage: Integer): Boolean;
begin
  L('NextButtonClick ' + IntToStr(CurPage));
  Result := True;
end;

function BackButtonClick(CurPage: Integer): Boolean;
begin
  L('BackButtonClick ' + IntToStr(CurPage));
  Result := True;
end;

function NeedRestart: Boolean;
begin
  L('NeedRestart');
  Result := False;
end;

function KeepB: Boolean;
begin
  L('Check KeepB');
  Result := False;
end;

function DestName(Default: String): String;
begin
  L('code DestName ' + Default);
  Result := 'renamed-' + Default;
end;

begin
end.
)";

class ScriptEvents : public ::testing::Test {
 protected:
  ScriptEvents() : dir_(kovo_test::MakeTempDir("events")) {
    WriteFile(dir_ / "files" / "a.txt", "a");
  }

  // Writes the setup with `script` and three files: a.txt always, b.txt when
  // the Check function KeepB allows it, and one named by {code:DestName|c.txt}.
  fs::path Make(const std::string& script, const std::string& extra_files = "") {
    WriteFile(dir_ / "script.pas", script);
    WriteFile(dir_ / "setup.json", R"({
  "Setup": {"AppName": "Events", "DefaultDirName": "{pf}\\Events", "Code": {"File": "script.pas"}},
  "Files": [)" + extra_files + R"(
    {"Source": "files/a.txt", "DestName": "{app}\\a.txt"},
    {"Source": "files/a.txt", "DestName": "{app}\\b.txt", "Check": "KeepB"},
    {"Source": "files/a.txt", "DestName": "{app}\\{code:DestName|c.txt}"}]
})");
    const fs::path out = dir_ / "out";
    const RunResult r = Shell(Quote(kovo_test::ProgramPath("kovo-mksetup")) + " " +
                              Quote((dir_ / "setup.json").string()) + " -o " + Quote(out.string()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return out;
  }

  RunResult Setup(const fs::path& setup, const std::string& args, const std::string& wizard = "") {
    return Shell("KOVO_MSGBOX=default " +
                 (wizard.empty() ? std::string() : "KOVO_WIZARD=" + Quote(wizard) + " ") +
                 "timeout 60 " + Quote((setup / "Setup").string()) + " " + args);
  }

  // The logged events, in order.
  Lines Log() {
    Lines events;
    for (const std::string& l : SplitLines(ReadFile(machine_.drive_c() / "events.ini")))
      if (std::size_t eq = l.find('='); eq != std::string::npos) events.push_back(l.substr(eq + 1));
    return events;
  }

  Lines Tool(const std::string& args) {
    return SplitLines(Shell(Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
                            Quote(machine_.root().string()) + " " + args)
                          .output);
  }

  fs::path AppDir() { return machine_.drive_c() / "Program Files" / "Events"; }

  // The message boxes the run answered, as the machine prints them.
  static Lines Boxes(const RunResult& r) {
    Lines boxes;
    for (const std::string& l : SplitLines(r.output))
      if (l.rfind("MessageBox [", 0) == 0) boxes.push_back(l);
    return boxes;
  }

  static std::string ErrorBox(const std::string& text) {
    return "MessageBox [Setup] " + text + " -> ok (default)";
  }

  kovo_test::TempMachine machine_;
  fs::path dir_;
};

// The run of an installation as the script sees it: start-up, the steps, the
// wizard's pages (created on csWizard, so wpWelcome is "shown" even when no
// window appears), the Check function and the "code:" constant at their
// entries, shutdown.
Lines Installed(const Lines& wizard_pages, const Lines& finished_page) {
  Lines events = {"InitializeSetup", "CurStepChanged 0", "CurStepChanged 1"};
  events.insert(events.end(), wizard_pages.begin(), wizard_pages.end());
  for (const char* e : {"CurStepChanged 2", "Check KeepB", "NeedRestart", "Check KeepB",
                        "code DestName c.txt", "CurStepChanged 3"})
    events.push_back(e);
  events.insert(events.end(), finished_page.begin(), finished_page.end());
  events.push_back("CurStepChanged 4");
  events.push_back("DeInitializeSetup");
  return events;
}

TEST_F(ScriptEvents, EveryModeRaisesTheEventsInOrder) {
  const fs::path setup = Make(std::string(kLogger) + kAllEvents);
  struct Mode {
    const char* args;
    const char* wizard;
    Lines events;
  };
  const Mode modes[] = {
      {"/VERYSILENT", "", Installed({"CurPageChanged 0"}, {})},
      {"/SILENT", "", Installed({"CurPageChanged 0", "CurPageChanged 9"}, {})},
      // Normal mode without a display takes the wizard's default answers:
      // Next on every page the wizard's rules show (this setup has no
      // password, licence, information, components or tasks).
      {"", "default",
       Installed({"CurPageChanged 0", "NextButtonClick 0", "SkipCurPage 4", "CurPageChanged 4",
                  "NextButtonClick 4", "SkipCurPage 6", "CurPageChanged 6", "NextButtonClick 6",
                  "SkipCurPage 8", "CurPageChanged 8", "NextButtonClick 8", "CurPageChanged 9"},
                 {"SkipCurPage 11", "CurPageChanged 11", "NextButtonClick 11"})},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(std::string(m.args) + " " + m.wizard);
    fs::remove(machine_.drive_c() / "events.ini");
    fs::remove_all(AppDir());
    const RunResult r = Setup(setup, m.args, m.wizard);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(Log(), m.events);
    EXPECT_TRUE(fs::exists(AppDir() / "a.txt"));
    EXPECT_FALSE(fs::exists(AppDir() / "b.txt"));  // dropped by KeepB
    EXPECT_TRUE(fs::exists(AppDir() / "renamed-c.txt"));
    EXPECT_EQ(Boxes(r), Lines{});
  }
}

// A cancel (the missing slice's disk prompt) and a failure (a directory that
// cannot be made) both roll back: the steps stop at csCopy and shutdown still
// tells the script.
TEST_F(ScriptEvents, ACancelledOrFailedInstallationEndsWithDeInitializeSetup) {
  const Lines expected = {"InitializeSetup",  "CurStepChanged 0", "CurStepChanged 1",
                          "CurPageChanged 0", "CurStepChanged 2", "Check KeepB",
                          "NeedRestart",      "DeInitializeSetup"};
  {
    SCOPED_TRACE("cancel");
    const fs::path setup = Make(std::string(kLogger) + kAllEvents);
    fs::remove(setup / "SETUP-1.bin");
    const RunResult r = Setup(setup, "/VERYSILENT");
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_EQ(Log(), expected);
  }
  {
    SCOPED_TRACE("failure");
    fs::remove(machine_.drive_c() / "events.ini");
    const fs::path setup = Make(std::string(kLogger) + kAllEvents,
                                R"({"Source": "files/a.txt", "DestName": "{app}\\sub\\x.txt"},)");
    WriteFile(AppDir() / "sub", "a file where a folder must go");
    const RunResult r = Setup(setup, "/VERYSILENT");
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_EQ(Log(), expected);
  }
}

TEST_F(ScriptEvents, InitializeSetupFalseEndsTheRunBeforeAnythingIsWritten) {
  const fs::path setup = Make(R"(
function InitializeSetup: Boolean;
begin
  Result := False;
end;

function KeepB: Boolean;
begin
  Result := True;
end;

begin
end.
)");
  Tool("snapshot " + Quote((dir_ / "before.snap").string()));
  // A start-up that stops quietly: refused (1), with no message.
  const RunResult r = Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(Boxes(r), Lines{});
  EXPECT_EQ(Tool("diff " + Quote((dir_ / "before.snap").string())), Lines{});

  // Shutdown still calls DeInitializeSetup.
  const fs::path logged = Make(std::string(kLogger) + R"(
function InitializeSetup: Boolean;
begin
  L('InitializeSetup');
end;

procedure DeInitializeSetup;
begin
  L('DeInitializeSetup');
end;

procedure CurStepChanged(CurStep: Integer);
begin
  L('CurStepChanged');
end;

begin
end.
)");
  EXPECT_EQ(Setup(logged, "/VERYSILENT").exit_code, 1);
  EXPECT_EQ(Log(), (Lines{"InitializeSetup", "DeInitializeSetup"}));
}

// Each kind of script error shows its text once per failed call, and the
// caller goes on with its default.
TEST_F(ScriptEvents, ScriptErrorsShowTheirTextOnceAndTheCallerGetsItsDefault) {
  struct Case {
    const char* what;
    std::string script;
    Lines boxes;
    bool installed;
  };
  const std::string no_checks = R"(
function KeepB: Boolean; begin Result := False; end;
function DestName(Default: String): String; begin Result := Default; end;
)";
  const Case cases[] = {
      // After it no event function is called, and entries keep their defaults.
      {"a load error",
       "var S: String;\nconst\n  C = 'open;\nfunction KeepB: Boolean;\nbegin\nend;\nbegin\nend.\n",
       {ErrorBox("Script error on line 3, position 7: string error.")},
       true},
      {"a parameter of the wrong type",
       no_checks + "procedure CurStepChanged(S: String);\nbegin\nend;\nbegin\nend.\n",
       Lines(5, ErrorBox("Script error: error in parameter 1.")), true},
      {"a procedure for a function",
       no_checks + "procedure InitializeSetup;\nbegin\nend;\nbegin\nend.\n",
       {ErrorBox("Script error: the result type of function InitializeSetup should be Boolean.")},
       true},
      {"a function for a procedure",
       no_checks +
           "function CurStepChanged(CurStep: Integer): Boolean;\nbegin\nend;\nbegin\nend.\n",
       Lines(5, ErrorBox("Script error: CurStepChanged should be a procedure.")), true},
      {"undeclared Check and code: functions", "begin\nend.\n",
       Lines(3, ErrorBox("Script error on line 1, position 1: unknown identifier.")), true},
      {"a run-time error",
       no_checks + "function NeedRestart: Boolean;\nvar I: Integer;\nbegin\n  I := "
                   "'x';\nend;\nbegin\nend.\n",
       {ErrorBox("Script error on line 7, position 11: type mismatch.")},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(AppDir());
    const fs::path setup = Make(c.script);
    const RunResult r = Setup(setup, "/VERYSILENT");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(Boxes(r), c.boxes);
    EXPECT_EQ(fs::exists(AppDir() / "a.txt"), c.installed);
  }
}

// Without a main block every call fails, so each event shows "begin expected".
TEST_F(ScriptEvents, AScriptWithoutMainBlockShowsEveryEventAsAnError) {
  const fs::path setup = Make("function KeepB: Boolean;\nbegin\n  Result := False;\nend;\n");
  const RunResult r = Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // InitializeSetup, csStart .. csTerminate, wpWelcome at the wizard's
  // creation, two Check calls, the "code:" constant, NeedRestart and
  // DeInitializeSetup.
  EXPECT_EQ(Boxes(r), Lines(12, ErrorBox("Script error on line 1, position 1: begin expected.")));
  EXPECT_TRUE(fs::exists(AppDir() / "b.txt"));  // the failed Check keeps its entry
  EXPECT_TRUE(fs::exists(AppDir() / "c.txt"));  // the failed constant gives its parameter
}

// A script that never ends keeps the program responsive: a termination
// request stops it without an error box, and the run ends as cancelled.
TEST_F(ScriptEvents, ATerminationRequestStopsARunningScript) {
  const fs::path setup = Make(std::string(kLogger) + R"(
function InitializeSetup: Boolean;
begin
  L('InitializeSetup');
  while True do
    N := N;
end;

procedure DeInitializeSetup;
begin
  L('DeInitializeSetup');
end;

begin
end.
)");
  const fs::path out = dir_ / "run.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KOVO_MSGBOX", "default", 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    const std::string program = (setup / "Setup").string();
    execl(program.c_str(), program.c_str(), "/VERYSILENT", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       Log().empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(out);
  EXPECT_EQ(WEXITSTATUS(status), 2) << ReadFile(out);
  EXPECT_EQ(ReadFile(out).find("MessageBox"), std::string::npos) << ReadFile(out);
  EXPECT_EQ(Log(), (Lines{"InitializeSetup", "DeInitializeSetup"}));
  EXPECT_FALSE(fs::exists(AppDir()));
}

// A fault inside a call (a format the routine rejects, a service this build
// lacks) is no script error: it leaves the event to the code that raised it,
// which shows it as the run's error.
TEST_F(ScriptEvents, AFaultInsideAnEventReachesTheCodeThatRaisedIt) {
  struct Case {
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {"S := Format1('%d', 'x');", "Format '%d' invalid or incompatible with argument."},
      {"RegisterTypeLibrary('C:\\x.tlb');", "LoadTypeLib failed; code 0x80029c4a."},
      {"InputQuery('Name?', S);",
       "Script error: the wizard's script page (InputQuery, InputDir, ScriptDlgPage...) needs the "
       "wizard, which does not exist yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path setup =
        Make(std::string("function InitializeSetup: Boolean;\nvar S: String;\nbegin\n  ") + c.body +
             "\n  Result := True;\nend;\nbegin\nend.\n");
    const RunResult r = Setup(setup, "/VERYSILENT");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(Boxes(r), Lines{"MessageBox [Error] " + std::string(c.text) + " -> ok (default)"});
    EXPECT_FALSE(fs::exists(AppDir()));
  }
}

// The script page asks in the middle of the wizard; KOVO_WIZARD answers it
// with input=TEXT and Next, and the wizard goes on from where it was.
TEST_F(ScriptEvents, TheScriptPageIsAnsweredByTheUnattendedWizard) {
  const fs::path setup = Make(std::string(kLogger) + R"(
function NextButtonClick(CurPage: Integer): Boolean;
var
  Name: String;
begin
  Result := True;
  if CurPage = wpWelcome then begin
    Name := 'nobody';
    ScriptDlgPageSetCaption('Who are you?');
    if InputQuery('Your name:', Name) then
      L('name ' + Name)
    else
      L('back');
  end;
end;

function KeepB: Boolean; begin Result := False; end;
function DestName(Default: String): String; begin Result := Default; end;

begin
end.
)");
  const RunResult r = Setup(setup, "", "next;input=Ada;next;next;next;next;next");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Log(), Lines{"name Ada"});
  EXPECT_TRUE(fs::exists(AppDir() / "a.txt"));

  // Without a display and without answers nobody can press Next: the page
  // answers Back at once and says so, instead of waiting for ever.
  fs::remove(machine_.drive_c() / "events.ini");
  fs::remove_all(AppDir());
  const fs::path silent = Make(std::string(kLogger) + R"(
function InitializeSetup: Boolean; begin Result := True; end;
procedure CurStepChanged(CurStep: Integer);
var
  Name: String;
begin
  if CurStep = csCopy then begin
    if InputQuery('Your name:', Name) then L('next') else L('back');
  end;
end;
function KeepB: Boolean; begin Result := False; end;
function DestName(Default: String): String; begin Result := Default; end;
begin
end.
)");
  const RunResult v = Setup(silent, "/VERYSILENT");
  EXPECT_EQ(v.exit_code, 0) << v.output;
  EXPECT_EQ(Log(), Lines{"back"});
  EXPECT_NE(v.output.find("InputQuery [Your name:] -> Back"), std::string::npos) << v.output;
}

}  // namespace
