// A temporary machine with a setup written by the setup writer and loaded, the
// run's globals set as the wizard would leave them, message boxes answered
// from a list (else by their default button) and recorded, and the progress
// display recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "install/file_extraction.h"
#include "install/install_driver.h"
#include "install/install_progress.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/snapshot.h"
#include "platform/time.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "startup/command_line.h"
#include "startup/constants.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup::test {

namespace fs = std::filesystem;

// A linear congruential generator modulo 2^32; the top byte is taken because the low bits repeat
// after short cycles. The same n and seed give the same bytes: seed 7 makes x 3429651764, so the
// first byte is 0xCC.
inline std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct TBox {
  std::string text;
  platform::UINT type;
};

class TRecordingProgress : public TInstallProgress {
 public:
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void SetFileName(const std::string& name) override { filenames.push_back(name); }
  void SetProgressMax(std::int64_t m) override { max = m; }
  void SetProgress(std::int64_t p) override { position = p; }
  // Counts before it calls the hook, so the first pump passes 1. A hook can change globals such as
  // NeedToAbortInstall in the middle of a run.
  void ProcessMessages() override {
    ++pumps;
    if (on_pump) on_pump(pumps);
  }
  std::vector<std::string> statuses, filenames;
  std::int64_t max = -1, position = 0;
  int pumps = 0;
  std::function<void(int)> on_pump;
};

class InstallFixture : public ::testing::Test {
 protected:
  explicit InstallFixture(const platform::MachineOptions& options = {}) : machine_(options) {
    GetWindowsVersion();
    project_ = mksetup::DefaultProject();
    project_.Header.AppId = "TestApp";
    project_.Header.AppName = "Test App";
    project_.Header.AppVerName = "Test App 1.0";
    // Boxes reach the handler only with a display and no answer policy.
    saved_msgbox_ = Env("KOVO_MSGBOX");
    saved_display_ = Env("DISPLAY");
    unsetenv("KOVO_MSGBOX");
    setenv("DISPLAY", ":kovo-test", 1);
    platform::SetMessageBoxHandler(
        [this](platform::HWND, const std::string& text, const std::string&, platform::UINT type) {
          boxes_.push_back({text, type});
          if (std::getenv("KOVO_TEST_SHOW_BOXES")) std::fprintf(stderr, "box: %s\n", text.c_str());
          if (answers_.empty()) return platform::DefaultButtonOf(type);
          int a = answers_.front();
          answers_.pop_front();
          return a;
        });
  }
  // The handler captures this, so it is removed before the members go. The rest puts back
  // process-wide state that would otherwise leak into the next test of the same program.
  ~InstallFixture() override {
    platform::SetMessageBoxHandler({});
    Restore("KOVO_MSGBOX", saved_msgbox_);
    Restore("DISPLAY", saved_display_);
    unsetenv("KOVO_FAULTS");
    FreeEntryLists();
    FreeSetupMessages();
    ResetRunGlobals();
    ResetCommandLineGlobals();
    SliceDir.clear();
    NeedToAbortInstall = false;
    NeedsRestart = false;
  }

  TFileEntryRec& AddFile(const std::string& dest, std::string data) {
    auto& entry = project_.Add<TFileEntryRec>(seFile);
    entry.DestName = dest;
    entry.MinVersion = {0x04000000u, 0x04000000u, 0};
    // Taken before the payload is pushed, so it is the index the payload is about to get: 0 for
    // the first file, 1 for the second.
    entry.LocationEntry = static_cast<std::int32_t>(project_.Files.size());
    mksetup::TFilePayload payload;
    payload.Data = std::move(data);
    platform::SYSTEMTIME st;
    st.wYear = 2001, st.wMonth = 2, st.wDay = 3, st.wHour = 4, st.wMinute = 5, st.wSecond = 6;
    platform::SystemTimeToFileTime(&st, &payload.Location.TimeStamp);
    project_.Files.push_back(std::move(payload));
    return entry;
  }
  template <typename T>
  T& Add(TSetupEntryType kind) {
    T& e = project_.Add<T>(kind);
    e.MinVersion = {0x04000000u, 0x04000000u, 0};
    return e;
  }

  // Writes the setup into C:\src, loads it and sets the globals of a run
  // whose wizard chose C:\App.
  void WriteAndLoad() {
    fs::path dir = mksetup::WriteSetupFolder(project_, machine_.drive_c() / "src", "");
    // The writer returns the folder it used. If that is a folder below src, its name is added:
    // src/disk gives C:\src\disk, while src itself gives C:\src.
    SourceDir =
        "C:\\src" + std::string(dir.filename() == "src" ? "" : "\\" + dir.filename().string());
    LoadSetupData(SourceDir + "\\SETUP.0", 0, false);
    LoadSetupMessages(SourceDir + "\\SETUP.MSG", 0, platform::FILE_SHARE_READ);
    InitWinAndSystemDirs();
    fs::create_directories(machine_.drive_c() / "tmpx");
    TempInstallDir = "C:\\tmpx";
    ChosenDirValue = "C:\\App";
    IsAdmin = true;
  }

  // Drops the first three characters, the drive and its backslash, and maps the rest below
  // drive_c: C:\App\a.txt becomes App/a.txt. The letter is not looked at, and fewer than three
  // characters make substr throw.
  fs::path Host(const std::string& win_path) {
    std::string rel = win_path.substr(3);
    for (char& c : rel)
      if (c == '\\') c = '/';
    return machine_.drive_c() / rel;
  }
  // A file that cannot be opened reads as an empty string, so use Exists to tell the two apart.
  std::string Read(const std::string& win_path) {
    std::ifstream in(Host(win_path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Creates missing parent folders and replaces old content. Binary mode keeps \r\n as given, and
  // the temporary stream closes at the end of its statement, so a snapshot taken next sees the
  // whole file.
  void Write(const std::string& win_path, const std::string& data) {
    fs::create_directories(Host(win_path).parent_path());
    std::ofstream(Host(win_path), std::ios::binary) << data;
  }
  bool Exists(const std::string& win_path) { return fs::exists(Host(win_path)); }

  // What changed since `before`, times included; the setup's own folder and
  // {tmp} are left out.
  std::vector<std::string> Changes(const platform::Snapshot& before) {
    std::vector<std::string> out;
    // A plain substring test decides what is left out, so a line naming C:\src2 would be dropped
    // too.
    for (const std::string& line : platform::DiffSnapshots(before, platform::TakeSnapshot()))
      if (line.find("C:\\src") == std::string::npos && line.find("C:\\tmpx") == std::string::npos)
        out.push_back(line);
    return out;
  }

  // A leading = marks a variable that was set, so a variable set to nothing differs from one not
  // set. The value :0 is kept as =:0, and Restore skips that mark.
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(1, '=') + v : "";
  }
  static void Restore(const char* name, const std::string& saved) {
    if (saved.empty())
      unsetenv(name);
    else
      setenv(name, saved.c_str() + 1, 1);
  }

  // Declared first, so it is built before the other members and destroyed after them.
  kovo_test::TempMachine machine_;
  mksetup::TSetupProject project_;
  std::vector<TBox> boxes_;
  std::deque<int> answers_;
  std::string saved_msgbox_, saved_display_;
};

}  // namespace setup::test
