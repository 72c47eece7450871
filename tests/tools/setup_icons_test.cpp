// End-to-end: the real Setup installs icons into a temporary machine, the
// shortcuts are read by lnkinfo (or Program Manager's groups are looked at on
// NT 3.51), the real uninstaller takes them away again, and a run that fails
// after the icons rolls them back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/journal.h"
#include "platform/paths.h"
#include "platform/progman.h"
#include "platform/snapshot.h"
#include "platform/time.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace setup;

// Installs one small project of three files and several icons, and compares the machine before and
// after. The fixture's constructor fills project_, a test may add entries, and RunSetup writes the
// setup folder from whatever project_ holds by then, so additions must come before it. A snapshot
// belongs after anything the test plants itself and before the run; an empty Changes at the end
// then proves that uninstalling or rolling back left nothing behind. RunSetup and Uninstall both
// go through the shell and overwrite output_, which failed checks print. The derived fixtures
// repeat this on NT 3.51, where icons are Program Manager items instead of files.
std::string Output(const std::string& command, int* exit_code = nullptr) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  // release() gives up ownership first, so the deleter does not close the stream again; it is
  // there for the case that reading throws.
  const int status = pclose(pipe.release());
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Returns the raw bytes, or an empty string when the file cannot be opened, so a missing file
// shows up in the caller's checks and not here.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where {app} and {group} lead with the fixture's DefaultDirName and DefaultGroupName. The group
// path is for the default nt4 machine only.
const char kApp[] = "C:\\Program Files\\My App";
const char kGroup[] = "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\My App";

class SetupIcons : public ::testing::Test {
 protected:
  explicit SetupIcons(const char* windows = "nt4")
      : machine_(platform::MachineOptions{windows}),
        project_(mksetup::DefaultProject()),
        out_(kovo_test::MakeTempDir("icons")) {
    project_.Header.AppName = "My App";
    project_.Header.AppVerName = "My App 1.0";
    project_.Header.AppId = "MyApp";
    project_.Header.DefaultGroupName = "My App";
    project_.Header.DefaultDirName = "{pf}\\My App";
    // The second number admits NT 3.51: 0x03 is 3 and 0x33 is 51. The entries carry the same
    // value, so that they are also installed on the derived fixtures' machine.
    project_.Header.MinVersion = {0x04000000u, 0x03330000u, 0};
    project_.Header.Options.Include(shAlwaysCreateUninstallIcon);
    AddFile("{app}\\app.exe", "a Windows program");
    AddFile("{app}\\app.ico", "an icon");
    AddFile("{app}\\tool.bat", "@echo off\r\n");
    Icon("{group}\\My App", "{app}\\app.exe", 3).Parameters = "/start \"a b\"";
    // Picks up the entry the line above has just added, to set more of its fields. Another Icon
    // call in between would make back() a different entry.
    auto& main = static_cast<TIconEntryRec&>(*project_.Entries[seIcon].back());
    main.WorkingDir = "{app}";
    main.IconFilename = "{app}\\app.ico";
    main.IconIndex = 1;
    main.Comment = "Runs My App";
    // A batch file with show command 7: the nt4 test expects a .pif for it, the NT 3.51 test an
    // item marked as minimized.
    Icon("{group}\\Tool", "{app}\\tool.bat", 7).CloseOnExit = icNo;
    // No file entry installs missing.exe, so this icon must not appear in any run.
    Icon("{group}\\Missing", "{app}\\missing.exe", 1).Options.Include(ioCreateOnlyIfFileExists);
    Icon("{userdesktop}\\My App", "{app}\\app.exe", 1);
    mksetup::AddUninstaller(project_, ReadHost(kovo_test::ProgramPath("kovo-uninstall")));
  }

  void AddFile(const std::string& dest, std::string data) {
    auto& entry = project_.Add<TFileEntryRec>(seFile);
    entry.DestName = dest;
    entry.MinVersion = {0x04000000u, 0x03330000u, 0};
    // The index the payload will have once it is pushed below; reading the size after push_back
    // would point one too far.
    entry.LocationEntry = static_cast<std::int32_t>(project_.Files.size());
    mksetup::TFilePayload payload;
    payload.Data = std::move(data);
    platform::SYSTEMTIME st;
    st.wYear = 2001, st.wMonth = 2, st.wDay = 3, st.wHour = 4, st.wMinute = 5, st.wSecond = 6;
    platform::SystemTimeToFileTime(&st, &payload.Location.TimeStamp);
    project_.Files.push_back(std::move(payload));
  }
  TIconEntryRec& Icon(const std::string& name, const std::string& file, int show) {
    auto& icon = project_.Add<TIconEntryRec>(seIcon);
    icon.IconName = name;
    icon.Filename = file;
    icon.ShowCmd = show;
    icon.MinVersion = {0x04000000u, 0x03330000u, 0};
    return icon;
  }

  // extra_env goes in front of the command as shell assignments, such as KOVO_FAULTS='...'.
  int RunSetup(const std::string& extra_env = "") {
    mksetup::WriteSetupFolder(project_, out_, kovo_test::ProgramPath("Setup"));
    int code = -1;
    output_ = Output(
        extra_env + " KOVO_MSGBOX=default '" + (out_ / "Setup").string() + "' /VERYSILENT", &code);
    return code;
  }
  // Takes a Windows path and lets kovo-machine start the program. The single quotes protect its
  // backslashes and spaces from the shell.
  int Uninstall(const std::string& exe) {
    int code = -1;
    output_ = Output(
        "'" + kovo_test::ProgramPath("kovo-machine") + "' run '" + exe + "' /VERYSILENT", &code);
    return code;
  }
  // A missing shortcut gives "<no path>" instead of lnkinfo's text, so a failed search prints
  // which file was not there.
  std::string LnkInfo(const std::string& windows_path) {
    const auto host = platform::HostPath(windows_path);
    if (!host || !fs::exists(*host)) return "<no " + windows_path + ">";
    return Output("lnkinfo '" + host->string() + "'");
  }
  bool Exists(const std::string& windows_path) {
    const auto host = platform::HostPath(windows_path);
    return host && fs::exists(*host);
  }
  std::vector<std::string> Changes(const platform::Snapshot& before) {
    return platform::DiffSnapshots(before, platform::TakeSnapshot());
  }

  kovo_test::TempMachine machine_;
  mksetup::TSetupProject project_;
  fs::path out_;
  std::string output_;
};

TEST_F(SetupIcons, ShortcutsOnTheNewShellAndTheirUninstall) {
  const platform::Snapshot before = platform::TakeSnapshot();
  ASSERT_EQ(RunSetup(), 0) << output_;
  const std::string app = kApp, group = kGroup;

  const std::string main = LnkInfo(group + "\\My App.lnk");
  for (const std::string& expected : std::vector<std::string>{
           "Local path\t\t\t: " + app + "\\app.exe", "Command line arguments\t\t: /start \"a b\"",
           "Working directory\t\t: " + app, "Icon location\t\t\t: " + app + "\\app.ico",
           std::string("Icon index\t\t\t: 1"), std::string("Description\t\t\t: Runs My App")})
    EXPECT_NE(main.find(expected), std::string::npos) << expected << "\n" << main;
  // lnkinfo 20181227 shows the file size as the show command: read it from the header.
  const std::string header = ReadHost(*platform::HostPath(group + "\\My App.lnk")).substr(0, 0x40);
  // Offset 0x3C of a shell link header holds the show command, least significant byte first, so
  // this byte alone is the 3 passed to Icon.
  EXPECT_EQ(static_cast<unsigned char>(header[0x3C]), 3);

  // The uninstaller's icon, named by msgDefaultUninstallIconName.
  const std::string uninstall = LnkInfo(group + "\\Remove My App.lnk");
  EXPECT_NE(uninstall.find("Local path\t\t\t: " + app + "\\unins000.exe"), std::string::npos)
      << uninstall;
  // An MS-DOS program gets a program-information file, close-on-exit off.
  EXPECT_FALSE(Exists(group + "\\Tool.lnk"));
  const std::string pif = ReadHost(*platform::HostPath(group + "\\Tool.pif"));
  // Stops the test on a missing or short file before pif[0x63] is read.
  ASSERT_GE(pif.size(), 369u);
  EXPECT_EQ(pif[0x63] & 0x10, 0);
  EXPECT_FALSE(Exists(group + "\\Missing.lnk"));  // ioCreateOnlyIfFileExists
  // An icon name without "{group}\" is a path of its own.
  EXPECT_TRUE(Exists("C:\\WINNT\\Profiles\\User\\Desktop\\My App.lnk"));

  std::string journal;
  for (const std::string& line : platform::ReadJournal()) journal += line + "\n";
  EXPECT_NE(journal.find("SHChangeNotify CREATE " + group + "\\My App.lnk"), std::string::npos)
      << journal;
  // The newline ends the match right after the folder; without it a line about something below the
  // group would pass too.
  EXPECT_NE(journal.find("SHChangeNotify UPDATEDIR " + group + "\n"), std::string::npos) << journal;

  ASSERT_EQ(Uninstall(app + "\\unins000.exe"), 0) << output_;
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(SetupIcons, AFailureAfterTheIconsRollsThemBack) {
  auto& reg = project_.Add<TRegistryEntryRec>(seRegistry);
  reg.RootKey = 0x80000002u;  // HKEY_LOCAL_MACHINE
  reg.Subkey = "Software\\My App";
  reg.MinVersion = {0x04000000u, 0x03330000u, 0};
  // A shortcut of an earlier installation where the new one goes comes back.
  const fs::path old_link = *platform::HostPath(std::string(kGroup) + "\\My App.lnk");
  // Made before the snapshot, so both the group folder and the old link belong to the state the
  // rollback has to restore.
  fs::create_directories(old_link.parent_path());
  std::ofstream(old_link, std::ios::binary) << "the earlier shortcut";
  const platform::Snapshot before = platform::TakeSnapshot();
  // Fails the first registry write and every later one. The journal checks below show that the
  // icons had been made by then.
  EXPECT_NE(RunSetup("KOVO_FAULTS='regwrite=1+:5'"), 0) << output_;
  std::string journal;
  for (const std::string& line : platform::ReadJournal()) journal += line + "\n";
  EXPECT_NE(journal.find("CREATE " + std::string(kGroup) + "\\My App.lnk"), std::string::npos)
      << journal;  // the icons were made before the failure
  EXPECT_NE(journal.find("DELETE " + std::string(kGroup) + "\\My App.lnk"), std::string::npos)
      << journal;
  // The DELETE above would also fit a run that lost the earlier shortcut; only the empty diff
  // shows that it came back.
  EXPECT_EQ(Changes(before), std::vector<std::string>{}) << output_;
}

TEST_F(SetupIcons, NoIconsStillMakesTheIconsOfTasks) {
  project_.Header.Options.Include(shAllowNoIcons);
  auto& task = project_.Add<TTaskEntryRec>(seTask);
  task.Name = "desktopicon";
  task.Description = "Create a desktop icon";
  task.MinVersion = {0x04000000u, 0x03330000u, 0};
  // Tied to the task by its name. No switch selects the task, so the icon also depends on tasks
  // being chosen by default.
  Icon("{userdesktop}\\My App Task", "{app}\\app.exe", 1).Tasks = "desktopicon";
  mksetup::WriteSetupFolder(project_, out_, kovo_test::ProgramPath("Setup"));
  int code = -1;
  // Built by hand because RunSetup has no way to pass /NOICONS.
  output_ =
      Output("KOVO_MSGBOX=default '" + (out_ / "Setup").string() + "' /VERYSILENT /NOICONS", &code);
  ASSERT_EQ(code, 0) << output_;
  EXPECT_TRUE(Exists("C:\\WINNT\\Profiles\\User\\Desktop\\My App Task.lnk"));
  EXPECT_FALSE(Exists(std::string(kGroup) + "\\My App.lnk"));
  EXPECT_FALSE(Exists(std::string(kGroup) + "\\Remove My App.lnk"));
}

class SetupIconsNt351 : public SetupIcons {
 protected:
  SetupIconsNt351() : SetupIcons("nt351") {}
};

TEST_F(SetupIconsNt351, ProgramManagerGroupAndItsUninstall) {
  const platform::Snapshot before = platform::TakeSnapshot();
  ASSERT_EQ(RunSetup(), 0) << output_;
  const std::string app = kApp;
  std::string items;
  for (const platform::ProgmanGroup& g : platform::ProgmanGroups()) {
    if (g.name != "My App") continue;
    EXPECT_TRUE(g.common);  // an administrator's plain CreateGroup
    // One line per item: name|command|directory|icon path,index, then |min if minimized. Tool has
    // no directory and no icon of its own, so it reads "Tool|...\tool.bat||,0|min".
    for (const platform::ProgmanItem& i : g.items)
      items += i.name + "|" + i.command + "|" + i.directory + "|" + i.icon_path + "," +
               std::to_string(i.icon_index) + (i.minimize ? "|min" : "") + "\n";
  }
  // Compared as one string, so the order of the items counts as well, and an item for Missing
  // would fail it.
  EXPECT_EQ(items, "My App|\"" + app + "\\app.exe\" /start \"a b\"|" + app + "|" + app +
                       "\\app.ico,1\n"
                       // The item name stays without "{group}\"; the uninstaller's
                       // icon is named by msgDefaultUninstallIconName.
                       "Tool|" +
                       app +
                       "\\tool.bat||,0|min\n"
                       "{userdesktop}\\My App|" +
                       app +
                       "\\app.exe||,0\n"
                       "Remove My App|" +
                       app + "\\unins000.exe||,0\n");
  ASSERT_EQ(Uninstall(app + "\\unins000.exe"), 0) << output_;
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

TEST_F(SetupIconsNt351, PersonalGroupWhenTheSetupAsksForIt) {
  project_.Header.Options.Include(shAlwaysUsePersonalGroup);
  const platform::Snapshot before = platform::TakeSnapshot();
  ASSERT_EQ(RunSetup(), 0) << output_;
  bool personal = false;
  // Four items: My App, Tool, {userdesktop}\My App and Remove My App. Missing is left out, and
  // without a group of this name personal stays false.
  for (const platform::ProgmanGroup& g : platform::ProgmanGroups())
    if (g.name == "My App") personal = !g.common && g.items.size() == 4;
  EXPECT_TRUE(personal);
  ASSERT_EQ(Uninstall(std::string(kApp) + "\\unins000.exe"), 0) << output_;
  EXPECT_EQ(Changes(before), std::vector<std::string>{});
}

// A run that fails after its icons leaves Program Manager as it found it: an
// item the run replaced comes back, a group that existed stays, even empty.
class SetupIconsNt351Rollback : public SetupIconsNt351 {
 protected:
  // Runs the Program Manager commands in earlier first and takes the snapshot after them, so the
  // groups and items they make are part of what the failed run must leave unchanged.
  void ExpectRollbackKeeps(const std::string& earlier) {
    auto& reg = project_.Add<TRegistryEntryRec>(seRegistry);
    reg.RootKey = 0x80000002u;  // HKEY_LOCAL_MACHINE
    reg.Subkey = "Software";    // refused as a key to delete: the run fails here
    reg.Options.Include(rgUninsDeleteEntireKey);
    reg.MinVersion = {0x04000000u, 0x03330000u, 0};
    ASSERT_TRUE(platform::ProgramManager().Execute(earlier));
    const platform::Snapshot before = platform::TakeSnapshot();
    EXPECT_EQ(RunSetup(), 3) << output_;
    EXPECT_EQ(Changes(before), std::vector<std::string>{}) << output_;
  }
};

// The run adds its items to this group; rolling back has to take them out without removing the
// group, although it is empty again.
TEST_F(SetupIconsNt351Rollback, AnEmptyEarlierGroupStays) {
  ExpectRollbackKeeps("[CreateGroup(\"My App\")]");
}

// The earlier item has the name of the run's first icon and is replaced by it. Keep shares no name
// with the run's icons and must survive beside it.
TEST_F(SetupIconsNt351Rollback, AReplacedItemComesBack) {
  // Commas, parentheses and quotes in its texts come back as they were.
  ExpectRollbackKeeps(
      "[CreateGroup(\"My App\")][AddItem(\"C:\\Old (1)\\app.exe\" /x \"a,b\",\"My App\","
      "\"C:\\Old, icons.ico\",2,,,\"C:\\Old\",0,1)][AddItem(C:\\keep.exe,Keep)]");
}

}  // namespace
