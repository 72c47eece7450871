// End-to-end: the real Setup program started on a temporary machine with
// setups made by the setup-data writer; every refusal of start-up shows its
// message, and the temporary directory never survives a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/mutex.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard error and output: the answered message boxes
};

std::string Fill(std::string text, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string marker = "%" + std::to_string(i + 1);
    for (std::size_t p; (p = text.find(marker)) != std::string::npos;)
      text.replace(p, marker.size(), args[i]);
  }
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " | ");
  return text;
}

class SetupStartup : public ::testing::Test {
 protected:
  explicit SetupStartup(platform::MachineOptions options = {})
      : machine_(options),
        project_(mksetup::DefaultProject()),
        out_(kovo_test::MakeTempDir("setup")) {
    project_.Header.AppName = "Kovo Demo";
    project_.Header.AppId = "KovoDemo";
    // The wizard's group page needs a group name to pass.
    project_.Header.DefaultGroupName = "Kovo Demo";
  }

  fs::path Write() {
    return mksetup::WriteSetupFolder(project_, out_, kovo_test::ProgramPath("Setup"));
  }

  // `wizard`: the KOVO_WIZARD answers a normal-mode run needs without a
  // display ("" = none given).
  RunResult Run(const std::string& args = "", const std::string& answers = "default",
                const std::string& wizard = "default") {
    const std::string command =
        // timeout: a Setup that blocks (on a FIFO, say) fails instead of hanging the suite.
        (wizard.empty() ? "env -u KOVO_WIZARD " : "KOVO_WIZARD='" + wizard + "' ") +
        "KOVO_MSGBOX='" + answers + "' timeout 60 '" + (out_ / "Setup").string() + "' " + args +
        " 2>&1";
    RunResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      r.output.append(buffer, n);
    int status = pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  // The line the machine prints for a box answered without a window.
  std::string Box(const std::string& caption, const std::string& text, const std::string& answer) {
    return "MessageBox [" + caption + "] " + text + " -> " + answer;
  }
  std::string Msg(setup::TSetupMessageID id, const std::vector<std::string>& args = {}) {
    return Fill(project_.Messages[id], args);
  }

  // Temporary directories of Setup left in the machine's temporary folder.
  std::vector<std::string> LeftoverTempDirs() {
    std::vector<std::string> left;
    for (const fs::path& dir :
         {machine_.drive_c() / "TEMP", machine_.drive_c() / "WINNT" / "TEMP",
          machine_.drive_c() / "WINNT35" / "TEMP", machine_.drive_c() / "WINDOWS" / "TEMP"}) {
      if (!fs::is_directory(dir)) continue;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("ks-", 0) == 0) left.push_back(e.path().string());
    }
    return left;
  }

  void ExpectRefusal(const RunResult& r, const std::string& text) {
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(Box("Error", text, "ok (default)")), std::string::npos)
        << "wanted: " << text << "\ngot: " << r.output;
    EXPECT_TRUE(LeftoverTempDirs().empty());
  }

  kovo_test::TempMachine machine_;
  mksetup::TSetupProject project_;
  fs::path out_;
};

TEST_F(SetupStartup, ANormalModeRunWithoutADisplayOrAnswersIsRefused) {
  Write();
  RunResult r = Run("", "default", "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(
      r.output.find("use /SILENT or /VERYSILENT, or give the wizard's answers in KOVO_WIZARD"),
      std::string::npos)
      << r.output;
  EXPECT_TRUE(LeftoverTempDirs().empty());
  EXPECT_EQ(Run("/SILENT", "default", "").exit_code, 0);
}

TEST_F(SetupStartup, AStartUpThatPassesEndsCleanly) {
  Write();
  for (const char* args : {"", "/SILENT", "/VERYSILENT /NoRestart", "/unknown /DIR=\"C:\\x y\""}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << args << ": " << r.output;
    EXPECT_EQ(r.output.find("MessageBox"), std::string::npos) << args << ": " << r.output;
    EXPECT_TRUE(LeftoverTempDirs().empty()) << args;
  }
}

// A machine whose registry.db is random bytes: Setup says so, names the file
// and fails, before anything reads the registry and takes it for empty.
TEST_F(SetupStartup, ADamagedRegistryIsRefused) {
  Write();
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"})
    fs::remove(machine_.root() / name);
  std::string junk(65536, '\0');
  std::uint32_t x = 12345;
  for (char& c : junk) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  std::ofstream(machine_.root() / "registry.db", std::ios::binary) << junk;
  ExpectRefusal(Run("/VERYSILENT"), "The configuration registry database is corrupt. |  | " +
                                        (machine_.root() / "registry.db").string());
}

// A /LOADINF= file that cannot be read (a folder, a FIFO) gives the defaults,
// as Windows' profile functions do: start-up goes on, no box, no library text.
TEST_F(SetupStartup, AnUnreadableLoadInfGivesTheDefaults) {
  Write();
  fs::create_directories(machine_.drive_c() / "folder.inf");
  ASSERT_EQ(mkfifo((machine_.drive_c() / "pipe.inf").c_str(), 0644), 0);
  for (const char* arg : {"/LOADINF=C:\\folder.inf", "/LOADINF=C:\\pipe.inf"}) {
    RunResult r = Run(std::string("/VERYSILENT ") + arg);
    EXPECT_EQ(r.exit_code, 0) << arg << ": " << r.output;
    EXPECT_EQ(r.output, "") << arg;
  }
}

TEST_F(SetupStartup, MessagesFileMissingOrCorrupt) {
  Write();
  const std::string msg = (out_ / "SETUP.MSG").string();
  std::string good;
  {
    std::ifstream in(msg, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(msg);
  // The setup folder lies outside the machine: it is the read-only drive D:.
  ExpectRefusal(Run(),
                "Messages file \"D:\\SETUP.MSG\" is missing. Please correct the problem "
                "or obtain a new copy of the program.");
  ASSERT_EQ(mkfifo(msg.c_str(), 0644), 0);
  ExpectRefusal(Run(),
                "Messages file \"D:\\SETUP.MSG\" is missing. Please correct the problem "
                "or obtain a new copy of the program.");
  fs::remove(msg);
  std::string bad = good;
  bad[bad.size() / 2] ^= 0x20;
  std::ofstream(msg, std::ios::binary) << bad;
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.output.find("zlib: Compressed data is corrupted.") != std::string::npos ||
              r.output.find("The setup files are corrupted.") != std::string::npos)
      << r.output;
  EXPECT_TRUE(LeftoverTempDirs().empty());
}

TEST_F(SetupStartup, SetupDataMissingWrongOrCorrupt) {
  Write();
  const fs::path data = out_ / "SETUP.0";
  std::string good;
  {
    std::ifstream in(data, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(data);
  ExpectRefusal(Run(), Msg(setup::msgSetupFileMissing, {"SETUP.0"}));
  // A FIFO in its place is no file: missing, at once.
  ASSERT_EQ(mkfifo(data.c_str(), 0644), 0);
  ExpectRefusal(Run(), Msg(setup::msgSetupFileMissing, {"SETUP.0"}));
  fs::remove(data);

  std::string wrong_id = good;
  wrong_id[20] ^= 1;
  std::ofstream(data, std::ios::binary) << wrong_id;
  ExpectRefusal(Run(), Msg(setup::msgSetupFileCorruptOrWrongVer));

  std::string damaged = good;
  damaged[64 + 20] ^= 0x40;  // inside block 1
  std::ofstream(data, std::ios::binary) << damaged;
  ExpectRefusal(Run(), Msg(setup::msgSetupFileCorrupt));
}

TEST_F(SetupStartup, VersionRefusalsOnNT) {
  struct Case {
    setup::TSetupVersionData min, below;
    setup::TSetupMessageID id;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{0x04000000u, 0, 0}, {}, setup::msgNotOnThisPlatform, {"Windows NT"}},
      {{0, 0x05000000u, 0}, {}, setup::msgWinVersionTooLowError, {"Windows NT", "5.0"}},
      {{0, 0x04000565u, 0x700},
       {},
       setup::msgWinVersionTooLowError,
       {"Windows NT", "4.0.1381 Service Pack 7"}},
      {{0, 0x03330000u, 0},
       {0, 0x04000000u, 0},
       setup::msgWinVersionTooHighError,
       {"Windows NT", "4.0"}},
  };
  for (const Case& c : cases) {
    project_.Header.MinVersion = c.min;
    project_.Header.OnlyBelowVersion = c.below;
    Write();
    ExpectRefusal(Run(), Msg(c.id, c.args));
  }
}

class SetupStartup95 : public SetupStartup {
 protected:
  SetupStartup95() : SetupStartup(platform::MachineOptions{"win95"}) {}
};

TEST_F(SetupStartup95, VersionRefusalsOnThe95Family) {
  project_.Header.MinVersion = {0, 0x04000000u, 0};
  Write();
  ExpectRefusal(Run(), Msg(setup::msgOnlyOnThisPlatform, {"Windows NT"}));
  project_.Header.MinVersion = {0x040A0000u, 0x04000000u, 0};
  Write();
  ExpectRefusal(Run(), Msg(setup::msgWinVersionTooLowError, {"Windows", "4.1"}));
  project_.Header.MinVersion = {0x04000000u, 0x04000000u, 0};
  Write();
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

// The old shell: Windows NT 3.51 has no shell folders, and setups that ask
// for 4.0 are refused.
class SetupStartupNt351 : public SetupStartup {
 protected:
  SetupStartupNt351() : SetupStartup(platform::MachineOptions{"nt351"}) {}
};

TEST_F(SetupStartupNt351, StartsOnTheOldShellOnlyWhenTheSetupAllowsIt) {
  project_.Header.MinVersion = {0x04000000u, 0x04000000u, 0};
  Write();
  ExpectRefusal(Run(), Msg(setup::msgWinVersionTooLowError, {"Windows NT", "4.0"}));
  project_.Header.MinVersion = {0x04000000u, 0x03330000u, 0};
  // The uninstaller's icon goes into a Program Manager group (a manifest
  // defaults the group to AppName).
  project_.Header.DefaultGroupName = project_.Header.AppName;
  Write();
  for (const char* args : {"/SILENT", "/VERYSILENT"}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << args << ": " << r.output;
    EXPECT_EQ(r.output.find("MessageBox"), std::string::npos) << args << ": " << r.output;
    EXPECT_TRUE(LeftoverTempDirs().empty()) << args;
  }
}

class SetupStartupNonAdmin : public SetupStartup {
 protected:
  SetupStartupNonAdmin() : SetupStartup(platform::MachineOptions{"nt4", false}) {}
};

TEST_F(SetupStartupNonAdmin, AdministratorRightsRequired) {
  project_.Header.Options.Include(setup::shAdminPrivilegesRequired);
  Write();
  ExpectRefusal(Run(), Msg(setup::msgAdminPrivilegesRequired));
  project_.Header.Options.Exclude(setup::shAdminPrivilegesRequired);
  Write();
  EXPECT_EQ(Run().exit_code, 0);
}

TEST_F(SetupStartup, RunningApplicationAsksToRetryOrCancel) {
  project_.Header.AppMutex = "Other, KovoDemoRunning";
  Write();
  platform::HANDLE mutex = platform::CreateMutexA(nullptr, 0, "KovoDemoRunning");
  ASSERT_NE(mutex, nullptr);
  const std::string box =
      Box(Msg(setup::msgSetupAppTitle), Msg(setup::msgSetupAppRunningError, {"Kovo Demo"}), "");
  RunResult cancelled = Run("", "ok,cancel");
  EXPECT_EQ(cancelled.exit_code, 1);
  std::size_t first = cancelled.output.find(box + "ok");
  ASSERT_NE(first, std::string::npos) << cancelled.output;
  EXPECT_NE(cancelled.output.find(box + "cancel", first), std::string::npos) << cancelled.output;
  // Cancel ends start-up without further messages.
  EXPECT_EQ(std::count(cancelled.output.begin(), cancelled.output.end(), '\n'), 2)
      << cancelled.output;
  EXPECT_TRUE(LeftoverTempDirs().empty());

  platform::CloseHandle(mutex);
  RunResult passed = Run("", "cancel");
  EXPECT_EQ(passed.exit_code, 0) << passed.output;
  EXPECT_EQ(passed.output.find("MessageBox"), std::string::npos);
}

TEST_F(SetupStartup, StartedByTheLoader) {
  Write();  // the Setup program itself
  project_.Header.MinVersion = {0x04000000u, 0x04000000u, 0};
  const mksetup::TLoaderOffsets off =
      mksetup::WriteLoaderFile(project_, machine_.drive_c() / "ldr" / "setup.exe");
  const std::string handoff = "/SL3 99 'C:\\ldr\\setup.exe' " + std::to_string(off.Messages) + " " +
                              std::to_string(off.SetupData) + " " + std::to_string(off.FileData);
  // SETUP.MSG and SETUP.0 beside the program are not used.
  fs::remove(out_ / "SETUP.MSG");
  fs::remove(out_ / "SETUP.0");
  RunResult r = Run(handoff + " /VERYSILENT");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("MessageBox"), std::string::npos) << r.output;

  // A refusal comes with the loader's messages.
  project_.Header.MinVersion = {0x04000000u, 0x05000000u, 0};
  const mksetup::TLoaderOffsets off2 =
      mksetup::WriteLoaderFile(project_, machine_.drive_c() / "ldr" / "setup.exe");
  ExpectRefusal(Run("/SL3 99 'C:\\ldr\\setup.exe' " + std::to_string(off2.Messages) + " " +
                    std::to_string(off2.SetupData) + " " + std::to_string(off2.FileData)),
                Msg(setup::msgWinVersionTooLowError, {"Windows NT", "5.0"}));
}

TEST_F(SetupStartup, BadLoaderParameterIsShownWithAPeriod) {
  Write();
  ExpectRefusal(Run("/SL3 12x C:\\ldr.exe 1 2 3"), "'12x' is not a valid integer value.");
}

TEST_F(SetupStartup, TemporaryDirectoryCannotBeCreated) {
  Write();
  // The setup's own folder is the read-only drive D: of the run.
  platform::CurrentMachine().SetSetting("Environment", "TMP", "D:\\");
  platform::CurrentMachine().SetSetting("Environment", "TEMP", "D:\\");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1);
  std::string text = Fill(project_.Messages[setup::msgErrorCreatingDir], {"D:\\ks-"});
  text = text.substr(0, text.find("D:\\ks-") + 6);  // the rest of the name is random
  EXPECT_NE(r.output.find("MessageBox [Error] " + text), std::string::npos) << r.output;
}

}  // namespace
