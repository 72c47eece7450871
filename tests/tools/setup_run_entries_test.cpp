// End-to-end: run entries, self-registration and files in use through the
// real Setup, with what the started programs did visible in the machine, and
// the uninstall taking back all the installation made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/machine_init.h"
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

constexpr setup::TSetupVersionData kAll{0x04000000u, 0x04000000u, 0};
const std::string kApp = "C:\\Program Files\\Kovo Run";
// A program of the machine: appends its arguments to ran.txt in its working folder.
const char kProgram[] = "#!/bin/sh\necho \"$*\" >> ran.txt\n";

// Fixture in which each test gets its own temporary folder holding a simulated machine and a
// project to build on. A test first adds entries, then calls Write() once, and only then runs
// Setup(), Tool() and the checks; entries added after Write() would not be in the setup that runs.
class SetupRun : public ::testing::Test {
 protected:
  SetupRun() : dir_(kovo_test::MakeTempDir("run")), project_(mksetup::DefaultProject()) {
    root_ = dir_ / "machine";
    platform::CreateStandardMachine(root_, platform::MachineOptions{"nt4"});
    auto& h = project_.Header;
    h.AppName = "Kovo Run";
    h.AppVerName = "Kovo Run 1.0";
    h.AppId = "KovoRun";
    h.DefaultDirName = "{pf}\\Kovo Run";
    AddFile("{app}\\prog.exe", kProgram);
    AddFile("{app}\\doc.kovodoc", "a document\r\n");
    // What the programs write goes with the application.
    auto& d = project_.Add<setup::TDeleteEntryRec>(setup::seUninstallDelete);
    // Setup does not install ran.txt, the started programs create it. Without this entry the
    // uninstall would have no reason to remove it, and Diff() could not come out empty.
    d.Name = "{app}\\ran.txt";
    d.MinVersion = kAll;
    // Documents of this kind open with the program, through the machine's associations.
    AddReg(".kovodoc", "", "KovoRun.Document", true);
    AddReg("KovoRun.Document", "", "Kovo Run document", true);
    // The shell puts the document's path in place of %1, so opening doc.kovodoc makes the program
    // write "opened C:\Program Files\Kovo Run\doc.kovodoc". No delete flag is needed here, as the
    // entry above already removes KovoRun.Document with all its subkeys.
    AddReg("KovoRun.Document\\shell\\open\\command", "", "\"{app}\\prog.exe\" opened \"%1\"",
           false);
  }
  ~SetupRun() override {
    // The overload taking an error_code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  setup::TFileEntryRec& AddFile(const std::string& dest, std::string data) {
    auto& e = project_.Add<setup::TFileEntryRec>(setup::seFile);
    e.DestName = dest;
    e.MinVersion = kAll;
    // The entry points at its payload by index, so this is read before the push_back below: with n
    // payloads present, the new one lands at index n.
    e.LocationEntry = static_cast<std::int32_t>(project_.Files.size());
    mksetup::TFilePayload payload;
    payload.Data = std::move(data);
    payload.Location.TimeStamp = {0x8E6B4000u, 0x01C07358u};
    project_.Files.push_back(std::move(payload));
    return e;
  }
  void AddReg(const std::string& subkey, const std::string& name, const std::string& data,
              bool delete_key) {
    auto& e = project_.Add<setup::TRegistryEntryRec>(setup::seRegistry);
    e.RootKey = 0x80000000u;  // HKEY_CLASSES_ROOT
    e.Subkey = subkey;
    e.ValueName = name;
    e.ValueData = data;
    e.Typ = setup::rtString;
    e.MinVersion = kAll;
    if (delete_key) e.Options.Include(setup::rgUninsDeleteEntireKey);
  }
  // Run entries are added in call order, which the expected lines of ran.txt rely on. The working
  // folder has to stay {app}, because the test program writes ran.txt where it is started and
  // RanLines() looks for it there.
  setup::TRunEntryRec& AddRun(const std::string& file, const std::string& params,
                              std::initializer_list<setup::TSetupRunOption> options) {
    auto& e = project_.Add<setup::TRunEntryRec>(setup::seRun);
    e.Filename = file;
    e.Parameters = params;
    e.WorkingDir = "{app}";
    e.MinVersion = kAll;
    for (auto o : options) e.Options.Include(o);
    return e;
  }
  // Adds the uninstaller, and the registration program if asked for, to the project itself, so it
  // is meant to be called once per test. The returned folder is the one that holds Setup.
  fs::path Write() {
    mksetup::AddUninstaller(project_, ReadFile(kovo_test::ProgramPath("kovo-uninstall")));
    if (needs_regsvr_)
      mksetup::AddRegistrationProgram(project_, ReadFile(kovo_test::ProgramPath("kovo-regsvr")));
    return mksetup::WriteSetupFolder(project_, dir_ / "setup", kovo_test::ProgramPath("Setup"));
  }
  // Shell variable assignments put before a command apply to that command alone; the trailing
  // space lets callers append the command directly.
  std::string Env() const {
    return "KOVO_MACHINE=" + Quote(root_.string()) + " KOVO_MSGBOX=default ";
  }
  Result Setup(const fs::path& setup, const std::string& args) const {
    return Shell(Env() + Quote((setup / "Setup").string()) + " " + args);
  }
  Result Tool(const std::string& args) const {
    return Shell("KOVO_MSGBOX=yes " + Quote(kovo_test::ProgramPath("kovo-machine")) +
                 " --machine " + Quote(root_.string()) + " " + args);
  }
  // Maps a path on drive C to the file behind it: the first three characters, "C:\", are dropped
  // and the slashes turned, so "C:\cd" becomes root_/drives/c/cd. The drive letter is not looked
  // at, and a path shorter than three characters makes substr throw.
  fs::path Host(const std::string& windows) const {
    std::string rel = windows.substr(3);
    for (char& c : rel)
      if (c == '\\') c = '/';
    return root_ / "drives" / "c" / rel;
  }
  // What the programs wrote, once the ones not waited for are done.
  Lines RanLines(std::size_t at_least) const {
    const fs::path ran = Host(kApp + "\\ran.txt");
    // Polls at most 200 times 20 ms, about four seconds. On a timeout the lines found so far are
    // returned, and the caller's comparison reports what is missing.
    for (int i = 0; i < 200 && SplitLines(ReadFile(ran)).size() < at_least; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return SplitLines(ReadFile(ran));
  }
  // Needs a snapshot saved as before.snap beforehand. An empty result means the machine is back in
  // the state of that snapshot.
  Lines Diff() const {
    return SplitLines(Tool("diff " + Quote((root_ / "before.snap").string())).output);
  }

  fs::path dir_, root_;
  mksetup::TSetupProject project_;
  // Read by Write(), so a test must set it before that call.
  bool needs_regsvr_ = false;
};

TEST_F(SetupRun, SilentRunEntriesSkipOptionsAndShellDocuments) {
  AddRun("{app}\\prog.exe", "copy-step", {});
  AddRun("{app}\\prog.exe", "skipped-if-silent", {setup::roSkipIfSilent});
  AddRun("{app}\\prog.exe", "only-when-silent", {setup::roSkipIfNotSilent});
  AddRun("{app}\\missing.exe", "x", {setup::roSkipIfDoesntExist});
  // A document opens through its association, and is not waited for.
  AddRun("{app}\\doc.kovodoc", "", {setup::roShellExec}).Wait = setup::rwWaitUntilTerminated;
  AddRun("{app}\\gone.kovodoc", "", {setup::roShellExec, setup::roSkipIfDoesntExist});
  AddRun("{app}\\nothing.unknownext", "", {setup::roShellExec});
  AddRun("{app}\\prog.exe", "post-install", {setup::roPostInstall});
  const fs::path setup = Write();
  ASSERT_EQ(Tool("snapshot " + Quote((root_ / "before.snap").string())).exit_code, 0);

  const Result r = Setup(setup, "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  Lines ran = RanLines(4);
  // The first two lines come from programs that Setup waits for, so their order is left as found
  // and stays under test. Only the last two can change places; sorted, "opened" comes before
  // "post-install".
  std::sort(ran.begin() + 2, ran.end());  // the document's program runs beside the rest
  EXPECT_EQ(ran, (Lines{"copy-step", "only-when-silent", "opened " + kApp + "\\doc.kovodoc",
                        "post-install"}))
      << ::testing::PrintToString(ran);
  // Only the document without an association is reported, with the shell's error.
  EXPECT_EQ(r.output.find("missing.exe"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("gone.kovodoc"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("nothing.unknownext"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ShellExecute"), std::string::npos) << r.output;

  const Result u = Tool("uninstall KovoRun_ks1");
  EXPECT_EQ(u.exit_code, 0) << u.output;
  // Taken against the snapshot from before Setup ran, so files, registry keys and ran.txt must all
  // be gone.
  EXPECT_EQ(Diff(), Lines{}) << ::testing::PrintToString(Diff());
}

TEST_F(SetupRun, ARestartNeededRunsNoPostInstallEntries) {
  // Makes a restart necessary without any file being in use; /NORESTART then keeps Setup from
  // carrying it out, and exit code 4 reports that it is still due.
  project_.Header.Options.Include(setup::shAlwaysRestart);
  AddRun("{app}\\prog.exe", "copy-step", {});
  AddRun("{app}\\prog.exe", "post-install", {setup::roPostInstall});
  const fs::path setup = Write();
  const Result r = Setup(setup, "/VERYSILENT /NORESTART");
  EXPECT_EQ(r.exit_code, 4) << r.output;
  EXPECT_EQ(RanLines(1), Lines{"copy-step"});
}

TEST_F(SetupRun, AFileInUseAndRegistrationWaitForTheNextStart) {
  needs_regsvr_ = true;
  AddFile("{app}\\lib.dll", "new library").Options.Include(setup::foRestartReplace);
  AddFile("{app}\\selfreg.dll", ReadFile(KOVO_SELFREG_SO)).Options.Include(setup::foRegisterServer);
  AddFile("{app}\\kovo.tlb", ReadFile(KOVO_SOURCE_DIR "/tests/platform/fixtures/kovo_test.tlb"))
      .Options.Include(setup::foRegisterTypeLib);
  const fs::path setup = Write();
  fs::create_directories(Host(kApp));
  // The stream is a temporary, closed at the end of this statement, so the old contents are on
  // disk before the snapshot is taken.
  std::ofstream(Host(kApp + "\\lib.dll")) << "old library";
  ASSERT_EQ(Tool("snapshot " + Quote((root_ / "before.snap").string())).exit_code, 0);

  // kovo-machine hold keeps the library in use while Setup runs.
  const Result r =
      Shell(Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " + Quote(root_.string()) +
            " hold " + Quote(kApp + "\\lib.dll") + " -- /bin/sh -c " +
            Quote(Env() + Quote((setup / "Setup").string()) + " /VERYSILENT /NORESTART"));
  EXPECT_EQ(r.exit_code, 4) << r.output;
  // The replacement is put off while the file is held, and the check below shows that the
  // registration is put off with it.
  EXPECT_EQ(ReadFile(Host(kApp + "\\lib.dll")), "old library");
  const std::string reg =
      Tool("reg export " + Quote("HKEY_CLASSES_ROOT\\KovoTest.SelfRegister")).output;
  EXPECT_EQ(reg.find("Kovo Test"), std::string::npos) << reg;

  // The simulated start carries out what Setup left pending: the file replacement, the
  // self-registration and the type library.
  const Result boot = Tool("boot");
  EXPECT_EQ(boot.exit_code, 0) << boot.output;
  EXPECT_EQ(ReadFile(Host(kApp + "\\lib.dll")), "new library");
  EXPECT_NE(Tool("reg export " + Quote("HKEY_CLASSES_ROOT\\KovoTest.SelfRegister"))
                .output.find("Kovo Test"),
            std::string::npos);
  EXPECT_NE(Tool("reg export " + Quote("HKEY_CLASSES_ROOT\\TypeLib")).output.find("kovo.tlb"),
            std::string::npos);

  // The uninstall takes back all of it; the library that was there goes too,
  // as the uninstaller removes a replaced file.
  const Result u = Tool("uninstall KovoRun_ks1");
  EXPECT_EQ(u.exit_code, 0) << u.output;
  const Lines left = Diff();
  // The old lib.dll was in the snapshot, so its absence shows as the one difference. The
  // application folder also existed before and is not listed as removed.
  EXPECT_EQ(left, (Lines{"removed file " + kApp + "\\lib.dll"})) << ::testing::PrintToString(left);
}

// Incompressible bytes, so the data spans the disks.
std::string Noise(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) {
    // Unsigned arithmetic wraps at 32 bits, and the byte is taken from bits 23 to 30 because the
    // low bits of such a generator repeat after short periods. The first step gives 3554416254,
    // whose byte is 0xA7. The fixed seed lets a later call reproduce the same data for comparison.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return data;
}

// Disks as a CD holds them, inside the machine: DISK1 with Setup, DISK2 and
// DISK3 beside it.
TEST_F(SetupRun, ASetupOverThreeDisks) {
  AddFile("{app}\\big.dat", Noise(26000));
  // Stored, so the data (the uninstaller's included) fills three slices of a third each.
  project_.Compression = 0;
  const auto total = fs::file_size(kovo_test::ProgramPath("kovo-uninstall")) + 26000;
  // Three slices hold the total plus about 12000 bytes, room for the small files, while two hold
  // less than the total whenever it exceeds 24000, which the 26000 bytes of big.dat ensure. With a
  // total of 126000 a slice is 46000: two hold 92000, three 138000.
  project_.DiskSliceSize = static_cast<std::int64_t>(total / 3 + 4000);
  project_.SlicesPerDisk = 1;
  const fs::path written = Write();
  ASSERT_EQ(written.filename(), "DISK1");
  const fs::path cd = Host("C:\\cd");
  fs::create_directories(cd);
  for (int n = 1; n <= 3; ++n) {
    const std::string disk = "DISK" + std::to_string(n);
    ASSERT_TRUE(fs::is_directory(written.parent_path() / disk)) << disk;
    fs::copy(written.parent_path() / disk, cd / disk, fs::copy_options::recursive);
  }
  ASSERT_FALSE(fs::exists(written.parent_path() / "DISK4"));

  // With the second disk away, the unattended prompt is cancelled and the
  // run rolls back to the machine before.
  fs::rename(cd / "DISK2", root_ / "DISK2");
  // Taken while DISK2 lies outside the machine's drives, so the missing disk is not itself a
  // difference.
  ASSERT_EQ(Tool("snapshot " + Quote((root_ / "before.snap").string())).exit_code, 0);
  Result r = Setup(cd / "DISK1", "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("SelectDisk 2"), std::string::npos) << r.output;
  EXPECT_EQ(Diff(), Lines{}) << ::testing::PrintToString(Diff());

  fs::rename(root_ / "DISK2", cd / "DISK2");
  // A new snapshot is needed because DISK2 is back on the drive; against the old one its files
  // would show up as added.
  ASSERT_EQ(Tool("snapshot " + Quote((root_ / "before.snap").string())).exit_code, 0);
  r = Setup(cd / "DISK1", "/VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("SelectDisk"), std::string::npos) << r.output;
  // Compared inside EXPECT_TRUE so that a mismatch does not print 26000 bytes of noise twice.
  EXPECT_TRUE(ReadFile(Host(kApp + "\\big.dat")) == Noise(26000));
  EXPECT_EQ(Tool("uninstall KovoRun_ks1").exit_code, 0);
  EXPECT_EQ(Diff(), Lines{}) << ::testing::PrintToString(Diff());
}

}  // namespace
