// End-to-end: a setup on two disks whose second slice is not where Setup
// looks. The disk prompt takes the folder from KOVO_DISKS and the install
// completes; without an answer it is cancelled and the run rolls back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/paths.h"
#include "platform/snapshot.h"
#include "platform/time.h"
#include "setup_project.h"
#include "setup_writer.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace setup;

// Runs Setup on a project too large for one disk and checks how the prompt for a later disk ends.
// The constructor writes the DISKn folders and empties the later ones into the machine, so a test
// starts with those slices already gone. Run then starts Setup from the first disk with the
// variables it is given, returns the exit code and leaves the printed text in output_.
class SetupDisks : public ::testing::Test {
 protected:
  SetupDisks() : project_(mksetup::DefaultProject()), out_(kovo_test::MakeTempDir("disks")) {
    project_.Header.AppName = "Disks";
    project_.Header.AppId = "Disks";
    project_.Header.DefaultGroupName = "Disks";
    project_.DiskSliceSize = 4096;
    project_.SlicesPerDisk = 1;
    for (int i = 0; i < 3; ++i) {
      auto& entry = project_.Add<TFileEntryRec>(seFile);
      entry.DestName = "{app}\\part" + std::to_string(i) + ".bin";
      entry.MinVersion = project_.Header.MinVersion;
      // Taken before push_back, so it is the index the payload is about to get: 0, 1, then 2.
      entry.LocationEntry = static_cast<std::int32_t>(project_.Files.size());
      mksetup::TFilePayload payload;
      payload.Data = std::string(3000, static_cast<char>('a' + i));
      // Three times 3000 bytes is 9000, more than two slices of 4096 (8192), so later disks are
      // needed. Compressed, runs of one letter would shrink to almost nothing.
      project_.Compression = 0;
      platform::SYSTEMTIME st;
      st.wYear = 2001, st.wMonth = 2, st.wDay = 3;
      platform::SystemTimeToFileTime(&st, &payload.Location.TimeStamp);
      project_.Files.push_back(std::move(payload));
    }
    project_.Header.Options.Exclude(shUninstallable);
    disk1_ = mksetup::WriteSetupFolder(project_, out_, kovo_test::ProgramPath("Setup"));
    // The later disks' slices are moved into the machine, where Setup does not look.
    const fs::path moved = *platform::HostPath("C:\\Moved");
    fs::create_directories(moved);
    // The first missing number ends the loop. Only the contents move: the emptied DISK2 stays, and
    // the first test looks for it to know that the setup did span disks.
    for (int disk = 2; fs::is_directory(out_ / ("DISK" + std::to_string(disk))); ++disk)
      for (const auto& e : fs::directory_iterator(out_ / ("DISK" + std::to_string(disk))))
        fs::rename(e.path(), moved / e.path().filename());
  }

  int Run(const std::string& env) {
    const std::string command =
        env + " KOVO_MSGBOX=default '" + (disk1_ / "Setup").string() + "' /VERYSILENT 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> buf;
    output_.clear();
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get()))
      output_.append(buf.data(), n);
    const int status = pclose(pipe.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  kovo_test::TempMachine machine_;
  mksetup::TSetupProject project_;
  fs::path out_, disk1_;
  std::string output_;
};

TEST_F(SetupDisks, TheMovedSliceIsFoundThroughKovoDisks) {
  ASSERT_TRUE(fs::is_directory(out_ / "DISK2"));
  // Nowhere is never created, so the search has to go on to the second folder. The quotes keep the
  // shell from ending the command at the semicolon.
  EXPECT_EQ(Run("KOVO_DISKS='C:\\Nowhere;C:\\Moved'"), 0) << output_;
  EXPECT_NE(output_.find("SelectDisk 2 "), std::string::npos) << output_;
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(fs::exists(
        *platform::HostPath("C:\\Program Files\\My Program\\part" + std::to_string(i) + ".bin")));
}

TEST_F(SetupDisks, NoAnswerCancelsAndRollsBack) {
  // The moved slices are already in this snapshot, so they do not count as changes.
  const platform::Snapshot before = platform::TakeSnapshot();
  EXPECT_NE(Run(""), 0) << output_;
  EXPECT_NE(output_.find("-> cancel"), std::string::npos) << output_;
  EXPECT_EQ(platform::DiffSnapshots(before, platform::TakeSnapshot()), std::vector<std::string>{});
}

}  // namespace
