#include "temp_machine.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/machine.h"
#include "shell_run.h"

namespace kovo_test {

std::filesystem::path MakeTempDir(const std::string& stem) {
  static std::atomic<int> counter{0};
  std::filesystem::path dir =
      std::filesystem::path(KOVO_TEST_TMP) /
      (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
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
