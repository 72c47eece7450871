// End-to-end: the real Setup installs a small setup made by the writer into
// a machine, the real uninstaller takes it away again, and every failure on
// the way leaves the machine as it was. Each run gets its machine through
// KOVO_MACHINE, so runs of the fault sweep go side by side on copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "install/uninstall_log.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/machine_init.h"
#include "platform/mutex.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "shell_run.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using kovo_test::Quote;
using kovo_test::ReadFile;
using kovo_test::Shell;
using kovo_test::SplitLines;
using Result = kovo_test::ShellResult;

std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return data;
}

// One machine folder and the commands that work on it.
struct Machine {
  fs::path root;

  std::string Env() const {
    return "KOVO_MACHINE=" + Quote(root.string()) + " KOVO_MSGBOX=default ";
  }
  Result Setup(const fs::path& setup_dir, const std::string& args,
               const std::string& faults = "") const {
    return Shell(Env() + (faults.empty() ? "" : "KOVO_FAULTS=" + Quote(faults) + " ") +
                 Quote((setup_dir / "Setup").string()) + " " + args);
  }
  // `answers`: the message-box answers of the programs it starts.
  Result Tool(const std::string& args, const std::string& answers = "default") const {
    return Shell("KOVO_MSGBOX=" + Quote(answers) + " " +
                 Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
                 Quote(root.string()) + " " + args);
  }
  void Snapshot(const std::string& name) const {
    const Result r = Tool("snapshot " + Quote((root / name).string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  // The changes since snapshot `name` (the snapshot files themselves lie
  // outside the drives).
  Lines Diff(const std::string& name) const {
    return SplitLines(Tool("diff " + Quote((root / name).string())).output);
  }
  // Starts Setup /VERYSILENT in the background, its output into `out`.
  pid_t Start(const fs::path& setup_dir, const fs::path& out) const {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("KOVO_MACHINE", root.c_str(), 1);
    setenv("KOVO_MSGBOX", "default", 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    const std::string program = (setup_dir / "Setup").string();
    execl(program.c_str(), program.c_str(), "/VERYSILENT", static_cast<char*>(nullptr));
    _exit(127);
  }
  fs::path Host(const std::string& windows) const {
    std::string rel = windows.substr(3);
    for (char& c : rel)
      if (c == '\\') c = '/';
    return root / "drives" / std::string(1, static_cast<char>(std::tolower(windows[0]))) / rel;
  }
  Machine CopyTo(const fs::path& dir) const {
    fs::remove_all(dir);
    fs::copy(root, dir, fs::copy_options::recursive);
    return Machine{dir};
  }
};

// A text as the diff shows value data: backslashes doubled (REGEDIT4).
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// The lines of `lines` that start with `prefix`.
Lines Starting(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

constexpr char kUninstallKey[] =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KovoDemo_ks1";

// The reference setup: files (one kept on uninstall on purpose), a
// directory, INI values and registry values.
class SetupInstall : public ::testing::TestWithParam<const char*> {
 protected:
  SetupInstall() : dir_(kovo_test::MakeTempDir("install")), project_(mksetup::DefaultProject()) {
    machine_.root = dir_ / "machine";
    platform::CreateStandardMachine(machine_.root, platform::MachineOptions{GetParam()});
    auto& h = project_.Header;
    h.AppName = "Kovo Demo";
    h.AppVerName = "Kovo Demo 1.0";
    h.AppId = "KovoDemo";
    h.AppVersion = "1.0";
    h.AppPublisher = "Kovo";
    h.DefaultDirName = "{pf}\\Kovo Demo";
    h.DefaultGroupName = "Kovo Demo";
    AddFile("{app}\\readme.txt", "Read me.\r\n");
    AddFile("{app}\\bin\\tool.dat", Pattern(20000, 1));
    AddFile("{app}\\keep.txt", "kept\r\n").Options.Include(setup::foUninsNeverUninstall);
    auto& d = project_.Add<setup::TDirEntryRec>(setup::seDir);
    d.DirName = "{app}\\logs";
    d.MinVersion = kAll;
    AddIni("{win}\\kovo.ini", "Paths", "App", "{app}", {setup::ieUninsDeleteEntireSection});
    AddIni("{win}\\kovo.ini", "Paths", "Data", "{app}\\bin", {});
    AddReg(0x80000002u, "Software\\Kovo Demo", "Path", "{app}", setup::rtString,
           {setup::rgUninsDeleteEntireKey});
    AddReg(0x80000001u, "Software\\Kovo Demo\\Settings", "Runs", std::string("\x05\0\0\0", 4),
           setup::rtDWord, {setup::rgUninsDeleteValue, setup::rgUninsDeleteEntireKeyIfEmpty});
  }
  ~SetupInstall() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static constexpr setup::TSetupVersionData kAll{0x04000000u, 0x04000000u, 0};

  setup::TFileEntryRec& AddFile(const std::string& dest, std::string data) {
    auto& e = project_.Add<setup::TFileEntryRec>(setup::seFile);
    e.DestName = dest;
    e.MinVersion = kAll;
    e.LocationEntry = static_cast<std::int32_t>(project_.Files.size());
    mksetup::TFilePayload payload;
    payload.Data = std::move(data);
    payload.Location.TimeStamp = {0x8E6B4000u, 0x01C07358u};  // 2001
    project_.Files.push_back(std::move(payload));
    return e;
  }
  void AddIni(const std::string& file, const std::string& section, const std::string& entry,
              const std::string& value, std::initializer_list<setup::TSetupIniOption> options) {
    auto& e = project_.Add<setup::TIniEntryRec>(setup::seIni);
    e.Filename = file;
    e.Section = section;
    e.Entry = entry;
    e.Value = value;
    e.MinVersion = kAll;
    e.Options.Include(setup::ieHasValue);
    for (auto o : options) e.Options.Include(o);
  }
  void AddReg(std::uint32_t root, const std::string& subkey, const std::string& name,
              const std::string& data, setup::TSetupRegistryValueType typ,
              std::initializer_list<setup::TSetupRegistryOption> options) {
    auto& e = project_.Add<setup::TRegistryEntryRec>(setup::seRegistry);
    e.RootKey = root;
    e.Subkey = subkey;
    e.ValueName = name;
    e.ValueData = data;
    e.Typ = typ;
    e.MinVersion = kAll;
    for (auto o : options) e.Options.Include(o);
  }

  fs::path Write() {
    mksetup::AddUninstaller(project_, ReadFile(kovo_test::ProgramPath("kovo-uninstall")));
    return mksetup::WriteSetupFolder(project_, dir_ / "setup", kovo_test::ProgramPath("Setup"));
  }
  std::string Msg(setup::TSetupMessageID id) const { return project_.Messages[id]; }
  std::string Pf() const { return "C:\\Program Files\\Kovo Demo"; }
  std::string Sys() const {
    return std::string(GetParam()) == "win95" ? "C:\\WINDOWS\\SYSTEM" : "C:\\WINNT\\SYSTEM32";
  }
  std::string Win() const {
    return std::string(GetParam()) == "win95" ? "C:\\WINDOWS" : "C:\\WINNT";
  }

  // What a good install of the reference setup changes, without the values
  // of the uninstall key (checked on their own).
  Lines GoodInstallDiff() const {
    const std::string app = Pf();
    Lines lines = {
        "added directory " + app,
        "added directory " + app + "\\bin",
        "added file " + app + "\\bin\\tool.dat",
        "added file " + app + "\\keep.txt",
        "added directory " + app + "\\logs",
        "added file " + app + "\\readme.txt",
        "added file " + app + "\\unins000.dat",
        "added file " + app + "\\unins000.exe",
        "added file " + Win() + "\\kovo.ini",
        "added key HKEY_LOCAL_MACHINE\\Software\\Kovo Demo",
        "added value HKEY_LOCAL_MACHINE\\Software\\Kovo Demo: \"Path\"=\"" + Escaped(app) + "\"",
    };
    return lines;
  }
  static Lines WithoutUninstallKey(const Lines& diff) {
    Lines out;
    for (const std::string& l : diff)
      if (l.find(kUninstallKey) == std::string::npos && l.find("HKEY_USERS") == std::string::npos)
        out.push_back(l);
    return out;
  }

  fs::path dir_;
  Machine machine_;
  mksetup::TSetupProject project_;
  friend void PrepareStart(SetupInstall&, const fs::path&, bool);
};

TEST_P(SetupInstall, VerySilentInstallShowsExactlyItsChangesAndUninstallTakesThemAway) {
  const fs::path setup = Write();
  machine_.Snapshot("before.snap");
  const Result r = machine_.Setup(setup, "/VERYSILENT");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "");  // no box, no console line without a terminal

  const Lines diff = machine_.Diff("before.snap");
  Lines files_and_keys = WithoutUninstallKey(diff);
  std::sort(files_and_keys.begin(), files_and_keys.end());
  Lines expected = GoodInstallDiff();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_and_keys, expected);
  // The user's value, under HKCU (HKEY_USERS\User).
  const Lines user = Starting(diff, "added value HKEY_USERS\\User\\Software\\Kovo Demo\\Settings");
  ASSERT_EQ(user.size(), 1u) << ::testing::PrintToString(diff);
  EXPECT_NE(user[0].find("\"Runs\"=dword:00000005"), std::string::npos) << user[0];
  // The uninstall key names the uninstaller and the application's folder.
  const Lines key = Starting(diff, std::string("added value ") + kUninstallKey);
  std::string all;
  for (const std::string& l : key) all += l + "\n";
  for (const std::string& want :
       {std::string("\"DisplayName\"=\"Kovo Demo 1.0\""),
        "\"UninstallString\"=\"\\\"" + Escaped(Pf() + "\\unins000.exe") + "\\\"\"",
        "\"Kovo Setup: App Path\"=\"" + Escaped(Pf()) + "\""})
    EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
  EXPECT_EQ(ReadFile(machine_.Host(Pf() + "\\bin\\tool.dat")), Pattern(20000, 1));

  // A second install of the same application appends to its log.
  const std::string dat = ReadFile(machine_.Host(Pf() + "\\unins000.dat"));
  ASSERT_EQ(machine_.Setup(setup, "/VERYSILENT").exit_code, 0);
  const std::string appended = ReadFile(machine_.Host(Pf() + "\\unins000.dat"));
  EXPECT_GT(appended.size(), dat.size());
  EXPECT_FALSE(fs::exists(machine_.Host(Pf() + "\\unins001.dat")));
  setup::TUninstallLog log;
  setup::ParseUninstallLog(appended, log);
  EXPECT_EQ(std::count_if(
                log.Records.begin(), log.Records.end(),
                [](const setup::TUninstallRec& rec) { return rec.Typ == setup::utStartInstall; }),
            2);

  // The control panel's uninstall. What stays is what the entries keep on
  // purpose:
  // - keep.txt (foUninsNeverUninstall), and so its folder;
  // - HKCU\Software\Kovo Demo: made on the way to the Settings key, which
  //   alone the entries delete (when empty).
  const Result u = machine_.Tool("uninstall KovoDemo_ks1", "yes");
  EXPECT_EQ(u.exit_code, 0) << u.output;
  const Lines left = machine_.Diff("before.snap");
  EXPECT_EQ(left, (Lines{"added directory " + Pf(), "added file " + Pf() + "\\keep.txt",
                         "added key HKEY_USERS\\User\\Software\\Kovo Demo"}))
      << ::testing::PrintToString(left);
  EXPECT_FALSE(fs::exists(machine_.Host(Win() + "\\kovo.ini")));  // emptied, so removed
}

TEST_P(SetupInstall, DetachedMessagesLieBesideTheUninstaller) {
  const fs::path setup = Write();
  machine_.Snapshot("before.snap");
  ASSERT_EQ(machine_.Setup(setup, "/VERYSILENT /DETACHEDMSG").exit_code, 0);
  Lines files_and_keys = WithoutUninstallKey(machine_.Diff("before.snap"));
  std::sort(files_and_keys.begin(), files_and_keys.end());
  Lines expected = GoodInstallDiff();
  expected.push_back("added file " + Pf() + "\\unins000.msg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_and_keys, expected);
  // The uninstaller, which carries no messages of its own, finds them there.
  const Result u = machine_.Tool("uninstall KovoDemo_ks1", "yes");
  EXPECT_EQ(u.exit_code, 0) << u.output;
  std::string confirm = Msg(setup::msgConfirmUninstall);
  confirm.replace(confirm.find("%1"), 2, "Kovo Demo");
  EXPECT_NE(u.output.find(confirm), std::string::npos) << u.output;
  EXPECT_FALSE(fs::exists(machine_.Host(Pf() + "\\unins000.msg")));
}

TEST_P(SetupInstall, SilentModesAndTheSettingsFile) {
  const fs::path setup = Write();
  machine_.Snapshot("before.snap");
  std::ofstream(machine_.Host("C:\\answers.inf")) << "[Setup]\r\nDir=C:\\Elsewhere\r\n";
  const Result r = machine_.Setup(setup, "/SILENT /LOADINF=C:\\answers.inf /SAVEINF=C:\\saved.inf");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::is_regular_file(machine_.Host("C:\\Elsewhere\\readme.txt")));
  const std::string saved = ReadFile(machine_.Host("C:\\saved.inf"));
  EXPECT_NE(saved.find("Dir=C:\\Elsewhere"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Group=Kovo Demo"), std::string::npos) << saved;
}

// The box the machine prints for `text` answered without a window.
std::string BoxText(std::string text) {
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " | ");
  return "] " + text + " -> ok";
}

// Prepares the machine a sweep starts from: fresh, or holding a previous
// installation of the same application with a changed file, an extra value
// in its key and an INI value of its own.
void PrepareStart(SetupInstall& t, const fs::path& setup, bool previous) {
  if (!previous) return;
  ASSERT_EQ(t.machine_.Setup(setup, "/VERYSILENT").exit_code, 0);
  std::ofstream(t.machine_.Host(t.Pf() + "\\readme.txt"), std::ios::binary) << "changed";
  std::ofstream(t.machine_.Host(t.Pf() + "\\bin\\mine.txt"), std::ios::binary) << "the user's";
  std::ofstream(t.dir_ / "extra.reg", std::ios::binary)
      << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Kovo Demo]\n\"Path\"=\"C:\\\\Old\"\n"
         "\"Other\"=\"x\"\n";
  ASSERT_EQ(t.machine_.Tool("reg import " + Quote((t.dir_ / "extra.reg").string())).exit_code, 0);
  std::ofstream(t.machine_.Host(t.Win() + "\\kovo.ini"), std::ios::binary)
      << "[Paths]\r\nApp=C:\\Old\r\nMine=1\r\n";
}

// For each operation, the Nth call and every later one fail (N = 1, 2, ...
// until a run completes: then every later N completes too, since it fails a
// subset of the same calls). A run either completes with the good install's
// changes or rolls back to exactly the start: a fresh machine, and one with
// a previous installation, a changed file, and values of its own.
TEST_P(SetupInstall, FaultSweepRollsBackToTheStartOrInstallsCompletely) {
  const fs::path setup = Write();
  const std::string aborted = BoxText(Msg(setup::msgSetupAborted));

  struct Stream {
    Machine start;
    Lines good;
    std::string op;
    int next = 1;
    int first_success = 1 << 30;
  };
  std::vector<Stream> streams;
  for (bool previous : {false, true}) {
    const Machine start = machine_.CopyTo(dir_ / (previous ? "start-previous" : "start-fresh"));
    Machine saved = machine_;
    machine_ = start;
    PrepareStart(*this, setup, previous);
    machine_ = saved;
    start.Snapshot("start.snap");
    const Machine good = start.CopyTo(dir_ / "good");
    ASSERT_EQ(good.Setup(setup, "/VERYSILENT").exit_code, 0);
    const Lines good_diff = good.Diff("start.snap");
    ASSERT_FALSE(good_diff.empty());
    for (const char* op : {"write", "rename", "regwrite"})
      streams.push_back({start, good_diff, op});
  }

  // Most of a failing run is the silent retries' sleeping, so many run at
  // once; each stream stops at its first run that completes. A slow build
  // (the sanitizers) may sweep every Nth call only: KOVO_TEST_SWEEP_STRIDE.
  const char* stride_text = std::getenv("KOVO_TEST_SWEEP_STRIDE");
  const int stride = stride_text ? std::max(1, std::atoi(stride_text)) : 1;
  std::mutex mutex;
  std::size_t turn = 0;
  auto take = [&](Stream*& stream, int& n) {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t tries = 0; tries < streams.size(); ++tries) {
      Stream& s = streams[turn++ % streams.size()];
      if (s.next < s.first_success && s.next < 1000 && !::testing::Test::HasFailure()) {
        stream = &s;
        n = s.next;
        s.next += stride;
        return true;
      }
    }
    return false;
  };
  std::atomic<int> runs{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 96; ++w)
    workers.emplace_back([&, w] {
      Stream* s = nullptr;
      int n = 0;
      while (take(s, n)) {
        ++runs;
        const Machine m = s->start.CopyTo(dir_ / ("run" + std::to_string(w)));
        const std::string fault = s->op + "=" + std::to_string(n) + "+:5";
        const Result r = m.Setup(setup, "/VERYSILENT", fault);
        const Lines diff = m.Diff("start.snap");
        std::lock_guard<std::mutex> lock(mutex);
        const std::string what = s->start.root.filename().string() + " " + fault;
        if (r.exit_code == 0) {
          EXPECT_EQ(diff, s->good) << what << "\n" << r.output;
          s->first_success = std::min(s->first_success, n);
        } else {
          EXPECT_EQ(r.exit_code, 3) << what << "\n" << r.output;
          EXPECT_NE(r.output.find(aborted), std::string::npos) << what << "\n" << r.output;
          EXPECT_EQ(diff, Lines{}) << what << "\n" << r.output;
        }
      }
    });
  for (std::thread& t : workers) t.join();
  for (const Stream& s : streams)
    EXPECT_GT(s.first_success, 1) << s.start.root.filename() << " " << s.op
                                  << ": the install makes no such call";
  std::printf("fault sweep: %d runs\n", runs.load());
}

// SIGINT in the middle of a large file is a confirmed Cancel: the run rolls
// back, says msgSetupAborted without an error before it, and exits with 3.
TEST_P(SetupInstall, InterruptedInTheMiddleOfALargeFileRollsBack) {
  AddFile("{app}\\big.bin", Pattern(std::size_t{64} << 20, 7));
  project_.Compression = 1;
  const fs::path setup = Write();
  machine_.Snapshot("before.snap");
  const fs::path app = machine_.Host(Pf());
  const fs::path out = dir_ / "interrupted.txt";
  const pid_t pid = machine_.Start(setup, out);
  ASSERT_GT(pid, 0);
  // Wait until part of the big file is written (whatever name it has yet).
  bool started = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !started && std::chrono::steady_clock::now() < until;) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(app, ec); !ec && it != fs::end(it);
         it.increment(ec))
      if (it->is_regular_file(ec) && it->file_size(ec) > (std::uintmax_t{8} << 20)) started = true;
    if (!started) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(started);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string output = ReadFile(out);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 3) << output;
  EXPECT_NE(output.find(BoxText(Msg(setup::msgSetupAborted))), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;  // no error box first
  EXPECT_EQ(machine_.Diff("before.snap"), Lines{});
}

// A setup that always needs a restart: exit code 4; a very silent run
// restarts unless /NORESTART says not to.
TEST_P(SetupInstall, RestartNeeded) {
  project_.Header.Options.Include(setup::shAlwaysRestart);
  const fs::path setup = Write();
  Result r = machine_.Setup(setup, "/VERYSILENT /NORESTART");
  EXPECT_EQ(r.exit_code, 4) << r.output;
  EXPECT_EQ(ReadFile(machine_.root / "journal.log").find("ExitWindowsEx"), std::string::npos);
  r = machine_.Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 4) << r.output;
  EXPECT_NE(ReadFile(machine_.root / "journal.log").find("ExitWindowsEx"), std::string::npos);
}

// A damaged or hostile log: the uninstaller says so and removes nothing it
// must not.
TEST_P(SetupInstall, DamagedOrHostileLogsRemoveNothingTheyMustNot) {
  const fs::path setup = Write();
  ASSERT_EQ(machine_.Setup(setup, "/VERYSILENT").exit_code, 0);
  machine_.Snapshot("installed.snap");
  const fs::path dat = machine_.Host(Pf() + "\\unins000.dat");
  const std::string good = ReadFile(dat);
  const std::string uninstaller = Quote(Pf() + "\\unins000.exe");
  std::string corrupted = Msg(setup::msgUninstallDataCorrupted);
  corrupted.replace(corrupted.find("%1"), 2, Pf() + "\\unins000.dat");
  corrupted = "] " + corrupted;  // shown as an error, with its period

  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  for (std::size_t i = setup::UninstallLogHeaderSize + 8; i < flipped.size(); i += 97)
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  std::string header = good;
  header[setup::UninstallLogHeaderSize / 2] ^= 0x01;
  for (const Damage& d : {Damage{"truncated", good.substr(0, good.size() / 2)},
                          Damage{"header only", good.substr(0, setup::UninstallLogHeaderSize)},
                          Damage{"flipped bytes", flipped}, Damage{"header flipped", header}}) {
    std::ofstream(dat, std::ios::binary | std::ios::trunc) << d.bytes;
    const Result r = machine_.Tool("run " + uninstaller + " /SILENT");
    EXPECT_EQ(r.exit_code, 1) << d.what << "\n" << r.output;
    EXPECT_NE(r.output.find(corrupted), std::string::npos) << d.what << "\n" << r.output;
    std::ofstream(dat, std::ios::binary | std::ios::trunc) << good;
    EXPECT_EQ(machine_.Diff("installed.snap"), Lines{}) << d.what;
  }

  // Records that pass the reader but ask for the machine's own folders, a
  // drive root or a shared key as a whole: refused, everything else stays.
  platform::UseMachine(machine_.root);
  setup::TUninstallLog hostile;
  hostile.AppId = "KovoDemo";
  hostile.AppName = "Kovo Demo";
  const std::int32_t tree = setup::utDeleteDirOrFiles_IsDir |
                            setup::utDeleteDirOrFiles_DeleteFiles |
                            setup::utDeleteDirOrFiles_DeleteSubdirsAlso;
  for (const std::string& target : {std::string("C:\\"), Win(), Sys(), std::string("")})
    hostile.Add(setup::utDeleteDirOrFiles, {target}, tree);
  hostile.Add(setup::utRegDeleteEntireKey, {"Software"}, static_cast<std::int32_t>(0x80000002u));
  hostile.Add(setup::utRegDeleteEntireKey, {""}, static_cast<std::int32_t>(0x80000002u));
  fs::remove(dat);
  hostile.Save(Pf() + "\\unins000.dat", false, false);
  machine_.Snapshot("hostile.snap");
  const Result r = machine_.Tool("run " + uninstaller + " /SILENT");
  EXPECT_NE(r.exit_code, 0) << r.output;
  for (const std::string& refused : {std::string("DelTree(\"C:\\\")"), "DelTree(\"" + Win() + "\")",
                                     "DelTree(\"" + Sys() + "\")",
                                     std::string("RegDeleteKey(\"HKEY_LOCAL_MACHINE\\Software\")")})
    EXPECT_NE(r.output.find(refused), std::string::npos) << refused << "\n" << r.output;
  for (const std::string& line : machine_.Diff("hostile.snap"))
    EXPECT_NE(line.find("\\unins000."), std::string::npos) << "removed by a hostile log: " << line;
  EXPECT_TRUE(fs::is_regular_file(machine_.Host(Win() + "\\WIN.INI")));
}

// A setup on several disks whose later disks are elsewhere: the unattended
// disk prompt finds them in KOVO_DISKS; without it the prompt is cancelled,
// which cancels the installation.
TEST_P(SetupInstall, LaterDisksComeFromKovoDisks) {
  project_.DiskSliceSize = 12000;
  project_.SlicesPerDisk = 1;
  const fs::path setup = Write();
  ASSERT_EQ(setup.filename(), "DISK1");
  std::string disks;
  fs::create_directories(machine_.Host("C:\\disks"));
  for (int n = 2; fs::is_directory(setup.parent_path() / ("DISK" + std::to_string(n))); ++n) {
    const std::string name = "DISK" + std::to_string(n);
    fs::copy(setup.parent_path() / name, machine_.Host("C:\\disks\\" + name),
             fs::copy_options::recursive);
    disks += (disks.empty() ? "C:\\disks\\" : ";C:\\disks\\") + name;
  }
  ASSERT_FALSE(disks.empty());
  machine_.Snapshot("before.snap");
  Result r = machine_.Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("SelectDisk 2 SETUP-2.bin -> cancel"), std::string::npos) << r.output;
  EXPECT_EQ(machine_.Diff("before.snap"), Lines{});
  r = Shell("KOVO_DISKS=" + Quote(disks) + " " + machine_.Env() +
            Quote((setup / "Setup").string()) + " /VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("SelectDisk 2 SETUP-2.bin -> C:\\disks\\DISK2\\"), std::string::npos)
      << r.output;
  EXPECT_TRUE(ReadFile(machine_.Host(Pf() + "\\bin\\tool.dat")) == Pattern(20000, 1));
}

// An application that is running (its mutex held) while nobody can close it:
// the question's own answer is Cancel, so an unattended run ends as refused
// with nothing changed, instead of asking again for ever. Listed answers
// still choose OK; when they run out, Cancel ends it.
TEST_P(SetupInstall, ARunningApplicationEndsAnUnattendedRunUnchanged) {
  project_.Header.AppMutex = "KovoDemoRunning";
  const fs::path setup = Write();
  machine_.Snapshot("before.snap");
  platform::UseMachine(machine_.root);
  platform::HANDLE mutex = platform::CreateMutexA(nullptr, 0, "KovoDemoRunning");
  ASSERT_NE(mutex, nullptr);
  struct Case {
    const char* env;
    const char* args;
    Lines answers;
  };
  const Case cases[] = {
      {"", "/VERYSILENT", {"cancel (default)"}},
      {"KOVO_MSGBOX=ok,ok ", "/SILENT", {"ok", "ok", "cancel (default)"}},
      // A normal run whose boxes the machine answers by default.
      {"KOVO_WIZARD=default ", "", {"cancel (default)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.args);
    const Result r = Shell(machine_.Env() + c.env + "timeout 60 " +
                           Quote((setup / "Setup").string()) + " " + c.args);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    Lines answers;
    for (const std::string& line : Starting(SplitLines(r.output), "MessageBox ["))
      answers.push_back(line.substr(line.rfind(" -> ") + 4));
    EXPECT_EQ(answers, c.answers) << r.output;
    EXPECT_EQ(machine_.Diff("before.snap"), Lines{});  // the temporary folder is gone too
  }
  platform::CloseHandle(mutex);
}

INSTANTIATE_TEST_SUITE_P(Machines, SetupInstall, ::testing::Values("nt4", "win95"));

}  // namespace
