#include "temp_machine.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/machine.h"
#include "shell_run.h"

namespace kovo_test {

namespace {

// The folders this test program made, removed when it ends, so a build folder
// does not fill with every run's machines (KOVO_KEEP_TEST_TMP=1 keeps them to
// look at). Only the process that made them removes them: a forked child that
// exits normally must not take its parent's folders away.
class TempDirs {
 public:
  void Add(const std::filesystem::path& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    dirs_.push_back(dir);
  }
  ~TempDirs() {
    if (getpid() != owner_ || std::getenv("KOVO_KEEP_TEST_TMP")) return;
    for (const auto& dir : dirs_) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

 private:
  const pid_t owner_ = getpid();
  std::mutex mutex_;
  std::vector<std::filesystem::path> dirs_;
};

TempDirs& Made() {
  static TempDirs dirs;
  return dirs;
}

}  // namespace

std::filesystem::path MakeTempDir(const std::string& stem) {
  static std::atomic<int> counter{0};
  std::filesystem::path dir =
      std::filesystem::path(KOVO_TEST_TMP) /
      (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Made().Add(dir);
  return dir;
}

std::string ProgramPath(const std::string& name) { return std::string(KOVO_BIN_DIR) + "/" + name; }

TempMachine::TempMachine(const platform::MachineOptions& options) : root_(MakeTempDir("machine")) {
  platform::CreateStandardMachine(root_, options);
  setenv("KOVO_MACHINE", root_.c_str(), 1);
  platform::UseMachine(root_);
}

void TempMachine::WriteOnC(const std::string& rel, const std::string& data) const {
  std::filesystem::create_directories((drive_c() / rel).parent_path());
  std::ofstream(drive_c() / rel, std::ios::binary) << data;
}

std::string TempMachine::ReadOnC(const std::string& rel) const { return ReadFile(drive_c() / rel); }

TempMachine::~TempMachine() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace kovo_test
