// End-to-end: the real Setup's wizard, driven headless by KOVO_WIZARD and
// watched through KOVO_SNAPSHOTS (one picture per page shown, so the file
// names are the pages in the order the user saw them), its message boxes on
// standard error and the machine's change report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "manifest.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "shell_run.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// One run of Setup as the tests judge it. The page list comes from the snapshot files, not from
// the output, so a page that stays open after a refused step appears once.
struct Result {
  // The tests expect 0 for a finished install, 1 for a refused start or a bad action, 2 for a
  // cancel or a list that ran out before installing, 3 for a rollback and 4 when a restart is
  // needed.
  int exit_code = -1;
  std::string output;
  Lines pages;  // the snapshots' page names, in order
};

using kovo_test::Quote;
using kovo_test::Shell;
using kovo_test::SplitLines;

// A message text as the machine prints an answered box: line breaks as " | ".
std::string Flat(std::string text) {
  // Two breaks in a row leave two spaces between the bars: "a\r\n\r\nb" becomes "a |  | b". The
  // search can restart from the beginning each time because the replacement holds no line break.
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " | ");
  return text;
}

// Replaces the first "%1" only, so an argument that itself contains "%1" is not expanded again.
// Text without the marker comes back unchanged.
std::string Fill(std::string text, const std::string& arg) {
  const std::size_t p = text.find("%1");
  if (p != std::string::npos) text.replace(p, 2, arg);
  return text;
}

// Every test gets its own fixture, and with it a new directory, a new machine and a run counter at
// 0. Write has to come before Run, which starts the program in setup_, and Snapshot before Diff.
// The machine is kept between the runs of one test, so later runs meet what earlier ones
// installed.
class WizardFlow : public ::testing::Test {
 protected:
  WizardFlow() : dir_(kovo_test::MakeTempDir("wizard")) {
    machine_ = dir_ / "machine";
    platform::CreateStandardMachine(machine_, platform::MachineOptions{"nt4"});
  }
  ~WizardFlow() override {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The demo of examples/demo, with its password, licence, information
  // pages, types, components, tasks, icons and a run entry.
  mksetup::TSetupProject Demo() {
    // Reads the example from the source tree, so changing the demo's pages, password or entries
    // also changes what the tests using it must expect.
    return mksetup::LoadManifest(fs::path(KOVO_SOURCE_DIR) / "examples/demo/manifest.json");
  }

  // A small setup with none of the optional pages: one file, a group.
  mksetup::TSetupProject Plain() {
    mksetup::TSetupProject p = mksetup::DefaultProject();
    p.Header.AppName = "Plain";
    p.Header.AppVerName = "Plain 1.0";
    p.Header.AppId = "Plain";
    p.Header.DefaultDirName = "{pf}\\Plain";
    p.Header.DefaultGroupName = "Plain";
    auto& f = p.Add<setup::TFileEntryRec>(setup::seFile);
    f.DestName = "{app}\\plain.txt";
    f.MinVersion = {0x04000000u, 0x04000000u, 0};
    // Index into p.Files: 0 is the element pushed just below, the only one. A second file would
    // need its own entry with the next index.
    f.LocationEntry = 0;
    p.Files.push_back({"plain\r\n", {}});
    // A fixed time instead of the clock's, so each setup written from this project carries the
    // same file time.
    p.Files.back().Location.TimeStamp = {0x8E6B4000u, 0x01C07358u};
    return p;
  }

  // Works on its own copy, because adding the uninstaller changes the project. The messages are
  // kept for Msg, which therefore gives the texts of the setup written last.
  void Write(mksetup::TSetupProject project) {
    messages_ = project.Messages;
    std::ifstream in(kovo_test::ProgramPath("kovo-uninstall"), std::ios::binary);
    mksetup::AddUninstaller(project, std::string(std::istreambuf_iterator<char>(in), {}));
    // Several tests write more than one setup; clearing the folder keeps files of the previous one
    // from lying beside the new ones.
    fs::remove_all(dir_ / "setup");
    setup_ = mksetup::WriteSetupFolder(project, dir_ / "setup", kovo_test::ProgramPath("Setup"));
  }

  // Starts Setup through the shell with the machine, the box answers and the wizard's steps in its
  // environment. Everything is quoted here except `args`, which the shell splits into words, so
  // callers must quote any value holding backslashes or blanks themselves.
  Result Run(const std::string& wizard, const std::string& answers = "default",
             const std::string& args = "") {
    // A new folder for each run, so pictures of different runs never mix. The first run of a test
    // writes to "shots1", a name some tests use directly.
    const fs::path shots = dir_ / ("shots" + std::to_string(++runs_));
    const kovo_test::ShellResult ran =
        Shell("KOVO_MACHINE=" + Quote(machine_.string()) + " KOVO_MSGBOX=" + Quote(answers) +
              " KOVO_WIZARD=" + Quote(wizard) + " KOVO_SNAPSHOTS=" + Quote(shots.string()) +
              " timeout 120 " + Quote((setup_ / "Setup").string()) + " " + args);
    Result r;
    r.exit_code = ran.exit_code;
    r.output = ran.output;
    std::vector<std::string> files;
    // A run that ends before showing anything may leave no folder; the page list is then empty.
    if (fs::is_directory(shots))
      for (const auto& e : fs::directory_iterator(shots)) files.push_back(e.path().filename());
    // A directory is listed in no particular order. The two-digit number at the start of each name
    // makes the alphabetical order the order of showing.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      // Drops three characters in front and four behind: "05-group.png" has 12, so 5 are taken
      // from position 3, giving "group".
      const std::string page = f.substr(3, f.size() - 7);  // "NN-" ... ".png"
      // Message boxes are pictured too, but they are not pages; the tests look for them in the
      // output.
      if (page != "msgbox") r.pages.push_back(page);
    }
    return r;
  }

  std::string Tool(const std::string& args) {
    return Shell(Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
                 Quote(machine_.string()) + " " + args)
        .output;
  }
  // Each call uses the same before.snap, so Diff reports what changed since the latest Snapshot,
  // however many runs lie between. An unchanged machine gives an empty list.
  void Snapshot() { Tool("snapshot " + Quote((dir_ / "before.snap").string())); }
  Lines Diff() { return SplitLines(Tool("diff " + Quote((dir_ / "before.snap").string()))); }
  // Flattened to match the printed form of a box. A "%1" in the text is still there and has to be
  // filled by the caller. Before the first Write the texts are empty.
  std::string Msg(setup::TSetupMessageID id) const { return Flat(messages_[id]); }

  fs::path dir_, machine_, setup_;
  std::array<std::string, setup::SetupMessageCount> messages_;
  int runs_ = 0;
};

// Looks for the part inside single lines, so an expected text may leave out the start or end of a
// line but cannot span two.
bool Has(const Lines& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The steps are separated by semicolons; an assignment fills in the page being shown and "next"
// leaves it. Eleven "next" steps serve twelve pages, because the Installing page moves on by
// itself and takes none.
const char kDemoWalk[] =
    "next;password=kovo;next;next;next;dir=C:\\Demo Here;next;type=custom;"
    "components=main,samples;next;group=Demo Group;next;tasks=desktopicon,user;next;next;next;"
    "run=no;next";

TEST_F(WizardFlow, TheDemoWalkShowsEveryPageAndInstallsTheChoices) {
  Write(Demo());
  Snapshot();
  const Result r = Run(kDemoWalk);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.pages,
            (Lines{"welcome", "password", "license", "infobefore", "selectdir", "components",
                   "group", "tasks", "ready", "installing", "infoafter", "finished"}));
  const Lines diff = Diff();
  // A registry line in the report is the key, a colon and the quoted name and data. Backslashes
  // are doubled inside the data but not in the key, hence the four in the literal for "C:\\\\Demo
  // Here".
  const std::string key =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KovoDemo_ks1: ";
  for (const std::string& want : {std::string("added file C:\\Demo Here\\samples\\SAMPLE.TXT"),
                                  std::string("added file C:\\WINNT\\Profiles\\All Users\\Start "
                                              "Menu\\Programs\\Demo Group\\Read Me.lnk"),
                                  key + "\"Kovo Setup: App Path\"=\"C:\\\\Demo Here\"",
                                  key + "\"Kovo Setup: Icon Group\"=\"Demo Group\"",
                                  key + "\"Kovo Setup: Setup Type\"=\"custom\"",
                                  key + "\"Kovo Setup: Selected Components\"=\"main,samples\"",
                                  key + "\"Kovo Setup: Selected Tasks\"=\"desktopicon,user\""})
    EXPECT_TRUE(Has(diff, want)) << want << "\n" << ::testing::PrintToString(diff);
  EXPECT_FALSE(Has(diff, "data\\DEMO.INI"));  // the help component was not chosen
  EXPECT_EQ(r.output.find("MessageBox"), std::string::npos) << r.output;  // run=no: nothing ran
  // Every picture is the wizard at its own size.
  for (const auto& e : fs::directory_iterator(dir_ / "shots1")) {
    std::ifstream png(e.path(), std::ios::binary);
    // A PNG file starts with an 8-byte signature and the 8-byte head of its first chunk; width and
    // height follow as big-endian numbers at bytes 16 and 20. A width of 495 is stored as 0, 0, 1,
    // 239, since 256 + 239 = 495. The zeroed buffer makes a file that is too short fail the size
    // checks.
    unsigned char h[24] = {};
    png.read(reinterpret_cast<char*>(h), 24);
    const int w = h[16] << 24 | h[17] << 16 | h[18] << 8 | h[19];
    const int hh = h[20] << 24 | h[21] << 16 | h[22] << 8 | h[23];
    EXPECT_EQ(w, 495) << e.path();
    EXPECT_EQ(hh, 358) << e.path();
  }

  // A second install of the same application proposes every choice of the
  // first: its proposals, taken unchanged, give the same values.
  Snapshot();
  // Only the password has to be given again; all other pages are passed with what they propose.
  const Result again = Run("next;password=kovo;next;next;next;next;next;next;next;next;next;next");
  ASSERT_EQ(again.exit_code, 0) << again.output;
  // The previous installation's own folder is not asked about.
  EXPECT_EQ(again.output.find(Msg(setup::msgDirExistsTitle)), std::string::npos) << again.output;
  // A value written again with the same data is no change, so none of these names may appear in
  // the report.
  const Lines second = Diff();
  for (const char* value :
       {"App Path", "Icon Group", "Setup Type", "Selected Components", "Selected Tasks"})
    EXPECT_FALSE(Has(second, std::string("Kovo Setup: ") + value))
        << value << " changed:\n"
        << ::testing::PrintToString(second);
}

TEST_F(WizardFlow, SkipRulesAndBackGiveTheSpecPages) {
  struct Case {
    const char* what;
    std::function<void(mksetup::TSetupProject&)> change;
    const char* wizard;
    Lines pages;
  };
  using setup::TSetupHeaderOption;
  // The first list is switched off and the second on. The page options are worded as "disable", so
  // removing a page means naming its option in the second list, with the first left empty.
  auto without = [](std::initializer_list<TSetupHeaderOption> off_list,
                    std::initializer_list<TSetupHeaderOption> on_list = {}) {
    // Copies: the lists' own storage ends with this call.
    return [off = std::vector<TSetupHeaderOption>(off_list),
            on = std::vector<TSetupHeaderOption>(on_list)](mksetup::TSetupProject& p) {
      for (auto o : off) p.Header.Options.Exclude(o);
      for (auto o : on) p.Header.Options.Include(o);
    };
  };
  // In the case that goes back from every page, three of the four Back steps lead from Ready to
  // Welcome. The fourth finds nothing before Welcome and adds no picture, so the five "next" steps
  // start again from there.
  const Case cases[] = {
      {"nothing to ask: Next on Welcome installs",
       without({}, {setup::shDisableDirPage, setup::shDisableProgramGroupPage,
                    setup::shDisableReadyPage}),
       "next;next", Lines{"welcome", "installing", "finished"}},
      {"directory, group and ready pages", without({}), "next;next;next;next;next",
       Lines{"welcome", "selectdir", "group", "ready", "installing", "finished"}},
      {"no finished page", without({}, {setup::shDisableFinishedPage}), "next;next;next;next",
       Lines{"welcome", "selectdir", "group", "ready", "installing"}},
      {"Back from every page", without({}),
       "next;next;next;back;back;back;back;next;next;next;next;next",
       Lines{"welcome", "selectdir", "group", "ready", "group", "selectdir", "welcome", "selectdir",
             "group", "ready", "installing", "finished"}},
      {"Back skips the disabled directory page", without({}, {setup::shDisableDirPage}),
       "next;next;back;back;next;next;next;next",
       Lines{"welcome", "group", "ready", "group", "welcome", "group", "ready", "installing",
             "finished"}},
      {"no application directory: no directory page", without({setup::shCreateAppDir}),
       "next;next;next;next", Lines{"welcome", "group", "ready", "installing", "finished"}},
  };
  for (const Case& c : cases) {
    // A new project for each case, so options changed by one case do not reach the next.
    mksetup::TSetupProject p = Plain();
    c.change(p);
    Write(std::move(p));
    const Result r = Run(c.wizard);
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.output;
    EXPECT_EQ(r.pages, c.pages) << c.what << "\n" << r.output;
  }

  // The demo: Back from the Ready page walks every earlier page back to
  // Welcome; the password, once right, is never asked again.
  Write(Demo());
  // Eight "next" steps reach Ready. Seven Back steps then reach Welcome, one fewer than the pages
  // before Ready, as the password page is passed over.
  const Result r = Run(
      "next;password=kovo;next;next;next;next;next;next;next;back;back;back;back;back;back;back;"
      "cancel",
      "yes");
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_EQ(r.pages, (Lines{"welcome", "password", "license", "infobefore", "selectdir",
                            "components", "group", "tasks", "ready", "tasks", "group", "components",
                            "selectdir", "infobefore", "license", "welcome"}));
}

TEST_F(WizardFlow, PasswordWrongThenRight) {
  Write(Demo());
  const Result r = Run("next;password=wrong;next;password=kovo;next;cancel", "yes");
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_EQ(r.pages, (Lines{"welcome", "password", "license"})) << r.output;
  // Starts at the caption's closing bracket, so the caption does not matter, and stops at "ok", so
  // it also matches an answer printed as "ok (default)".
  const std::string box = "] " + Msg(setup::msgIncorrectPassword) + " -> ok";
  std::size_t first = r.output.find(box);
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(box, first + 1), std::string::npos) << r.output;
}

TEST_F(WizardFlow, DirectoryChecks) {
  mksetup::TSetupProject p = Plain();
  Write(std::move(p));
  struct Case {
    const char* dir;
    setup::TSetupMessageID message;
  };
  const std::string bad_chars = Fill(Msg(setup::msgBadDirName32), "/ : * ? \" < > |");
  const Case refused[] = {
      {"C:\\", setup::msgInvalidPath},
      {"relative\\path", setup::msgInvalidPath},
      {"\\\\server\\share", setup::msgToUNCPathname},
      {"C:", setup::msgInvalidPath},
      {"Q:\\Nowhere", setup::msgInvalidDrive},
  };
  // A refused directory keeps the wizard on its page. The list is then used up, which ends the run
  // with 2, the same code as a cancel.
  for (const Case& c : refused) {
    const Result r = Run(std::string("next;dir=") + c.dir + ";next");
    EXPECT_EQ(r.exit_code, 2) << c.dir << "\n" << r.output;
    EXPECT_NE(r.output.find("] " + Msg(c.message) + " -> ok"), std::string::npos) << c.dir << "\n"
                                                                                  << r.output;
    EXPECT_EQ(r.pages, (Lines{"welcome", "selectdir"})) << c.dir;
  }
  const Result colon = Run("next;dir=C:\\a:b;next");
  EXPECT_NE(colon.output.find("] " + bad_chars + " -> ok"), std::string::npos) << colon.output;

  // Doubled backslashes and a trailing one are normalised; an existing
  // folder is asked about (Yes goes on).
  Snapshot();
  // The typed text has blanks around it, two backslashes after the drive, three after Tools and
  // one at the end; the file must still arrive in C:\Tools\Plain.
  const Result ok = Run("next;dir=  C:\\\\Tools\\\\\\Plain\\ ;next;next;next;next", "yes");
  EXPECT_EQ(ok.exit_code, 0) << ok.output;
  EXPECT_TRUE(Has(Diff(), "added file C:\\Tools\\Plain\\plain.txt")) << ok.output;
  // The folder exists because the run above installed into it, so these two runs must stay in this
  // order.
  const Result exists = Run("next;dir=C:\\Tools\\Plain;next;next;next;next", "yes");
  EXPECT_NE(exists.output.find(Flat(Fill(messages_[setup::msgDirExists], "C:\\Tools\\Plain"))),
            std::string::npos)
      << exists.output;
}

TEST_F(WizardFlow, TheGroupMustNotLeaveTheProgramsFolder) {
  Write(Plain());
  const std::string bad = "] " + Fill(Msg(setup::msgBadGroupName), "/ : * ? \" < > | ,") + " -> ok";
  // This group name has none of the characters the message lists; stepping up with ".." is refused
  // with the same text.
  const Result wizard = Run("next;next;group=..\\..\\Startup;next");
  EXPECT_EQ(wizard.exit_code, 2) << wizard.output;
  EXPECT_NE(wizard.output.find(bad), std::string::npos) << wizard.output;
  // A name made only of blanks counts as no name and gets its own message.
  const Result empty = Run("next;next;group=   ;next");
  EXPECT_NE(empty.output.find("] " + Msg(setup::msgMustEnterGroupName) + " -> ok"),
            std::string::npos)
      << empty.output;

  // The silent modes check /DIR= and /GROUP= as the wizard would, without
  // its questions, and change nothing when refused.
  mksetup::TSetupProject p = Plain();
  // Gives the setup something to place in the group, so that /GROUP= matters to the installation.
  auto& icon = p.Add<setup::TIconEntryRec>(setup::seIcon);
  icon.IconName = "{group}\\Plain";
  icon.Filename = "{app}\\plain.txt";
  icon.MinVersion = {0x04000000u, 0x04000000u, 0};
  Write(std::move(p));
  Snapshot();
  for (const std::string args : {"/SILENT /GROUP=..\\Startup", "/VERYSILENT /DIR=relative",
                                 "/VERYSILENT /DIR=C:\\", "/SILENT /DIR=\\\\server\\share"}) {
    // Only the part after the first blank is quoted: "/SILENT /GROUP=..\Startup" becomes the plain
    // word /SILENT and a quoted second word. Unquoted, the shell would take the backslashes away.
    const std::size_t blank = args.find(' ');
    const Result r =
        Run("", "default", args.substr(0, blank) + " " + Quote(args.substr(blank + 1)));
    EXPECT_EQ(r.exit_code, 1) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("MessageBox [Error]"), std::string::npos) << args << "\n" << r.output;
    EXPECT_EQ(Diff(), Lines{}) << args;
  }
}

TEST_F(WizardFlow, CancelOnEveryPageEndsWithNothingChanged) {
  Write(Demo());
  Snapshot();
  // One entry for each page from Welcome to Ready, holding the steps that lead to it. Each one
  // except the empty first ends in a semicolon because "cancel" is appended directly.
  const char* const steps[] = {"",
                               "next;",
                               "next;password=kovo;next;",
                               "next;password=kovo;next;next;",
                               "next;password=kovo;next;next;next;",
                               "next;password=kovo;next;next;next;next;",
                               "next;password=kovo;next;next;next;next;next;",
                               "next;password=kovo;next;next;next;next;next;next;",
                               "next;password=kovo;next;next;next;next;next;next;next;"};
  const std::string ask = "] " + Msg(setup::msgExitSetupMessage) + " -> yes";
  for (const char* before : steps) {
    const Result r = Run(std::string(before) + "cancel", "yes");
    EXPECT_EQ(r.exit_code, 2) << before << "\n" << r.output;
    EXPECT_NE(r.output.find(ask), std::string::npos) << before << "\n" << r.output;
    // Compared with the one snapshot taken before the loop, so a change left by any earlier round
    // fails here too.
    EXPECT_EQ(Diff(), Lines{}) << before;
  }
  // No at the question keeps the wizard where it was.
  const Result kept = Run("next;cancel;password=kovo;next;cancel", "no,yes");
  // The answers are used in order: "no" to the first cancel, on the password page, and "yes" to
  // the second, on the licence page.
  EXPECT_EQ(kept.exit_code, 2) << kept.output;
  EXPECT_EQ(kept.pages, (Lines{"welcome", "password", "license"}));
  // On the Installing page a confirmed Cancel rolls back.
  const Result installing =
      Run("next;password=kovo;next;next;next;next;next;next;next;next;cancel", "yes");
  // Once installing has begun a cancel gives 3 instead of 2, and the machine must again match the
  // snapshot.
  EXPECT_EQ(installing.exit_code, 3) << installing.output;
  EXPECT_EQ(Diff(), Lines{});
}

// The disk prompt, answered unattended (no second disk), is pictured too;
// its Cancel rolls the installation back.
TEST_F(WizardFlow, AMissingDiskIsPicturedAndCancelled) {
  mksetup::TSetupProject p = Plain();
  // With 4096 bytes to a slice and one slice to a disk, the 20000 bytes of the file need at least
  // five slices, and so further disks. Compressed, 20000 equal characters would shrink far below
  // one slice and no disk would be asked for.
  p.DiskSliceSize = 4096;
  p.SlicesPerDisk = 1;
  p.Files[0].Data = std::string(20000, 'x');
  p.Compression = 0;
  Write(std::move(p));
  Snapshot();
  const Result r = Run("next;next;next;next");
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_EQ(Diff(), Lines{});
  bool pictured = false;
  for (const auto& e : fs::directory_iterator(dir_ / "shots1"))
    pictured =
        pictured || e.path().filename().string().find("-selectdisk.png") != std::string::npos;
  EXPECT_TRUE(pictured) << r.output;
}

// The Finished page's run check box decides whether the entry runs (the
// demo's read-me has no program to open it on this machine, which says so).
TEST_F(WizardFlow, TheRunCheckBoxDecides) {
  Write(Demo());
  std::string walk = kDemoWalk;
  // Six is the length of "run=no". If the walk no longer held that step, replace would throw and
  // the test would fail instead of repeating the other choice.
  walk.replace(walk.find("run=no"), 6, "run=yes");
  const Result r = Run(walk);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("C:\\Demo Here\\README.TXT"), std::string::npos) << r.output;
}

// A setup that needs a restart asks on the Finished page; the choice decides.
TEST_F(WizardFlow, TheFinishedPageDecidesTheRestart) {
  mksetup::TSetupProject p = Plain();
  p.Header.Options.Include(setup::shAlwaysRestart);
  Write(std::move(p));
  const fs::path journal = machine_ / "journal.log";
  // Searches the whole journal, not just the last run's part, so the run that must not restart has
  // to come first. A missing journal reads as empty and counts as no restart.
  auto restarts = [&] {
    std::ifstream in(journal);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.find("ExitWindowsEx") != std::string::npos;
  };
  const Result no = Run("next;next;next;next;restart=no;next");
  // The code is 4 with either choice: it tells that a restart is needed, while the choice decides
  // only whether Setup starts it.
  EXPECT_EQ(no.exit_code, 4) << no.output;
  EXPECT_FALSE(restarts());
  const Result yes = Run("next;next;next;next;restart=yes;next");
  EXPECT_EQ(yes.exit_code, 4) << yes.output;
  EXPECT_TRUE(restarts());
}

TEST_F(WizardFlow, BadActionsAndAnEmptyListEndTheRun) {
  Write(Plain());
  const Result bad = Run("next;jump");
  EXPECT_EQ(bad.exit_code, 1) << bad.output;
  EXPECT_NE(bad.output.find("\"jump\" is not an action"), std::string::npos) << bad.output;
  const Result type = Run("next;type=nosuch");
  EXPECT_EQ(type.exit_code, 1) << type.output;
  EXPECT_NE(type.output.find("type=nosuch"), std::string::npos) << type.output;
  // A list that runs out is treated differently from a bad action: the run ends with 2, not 1, and
  // the message names the page that was waiting.
  const Result out = Run("next");
  EXPECT_EQ(out.exit_code, 2) << out.output;
  EXPECT_NE(out.output.find("no action left on the selectdir page"), std::string::npos)
      << out.output;
}

}  // namespace
