// A fresh standard machine in a temporary folder, made the machine of this
// process for the lifetime of the object, and removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "platform/machine_init.h"

namespace kovo_test {

class TempMachine {
 public:
  explicit TempMachine(const platform::MachineOptions& options = {});
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Host folder of drive C:.
  std::filesystem::path drive_c() const { return root_ / "drives" / "c"; }
  // Writes the file `rel` (a host path relative to drive C:'s folder), making
  // its folders; and reads one ("" when there is none).
  void WriteOnC(const std::string& rel, const std::string& data) const;
  std::string ReadOnC(const std::string& rel) const;

 private:
  std::filesystem::path root_;
};

// A new empty folder under the build's test-tmp folder, unique to this test run.
std::filesystem::path MakeTempDir(const std::string& stem);

// Full path of a program built into the build's bin folder (Setup, kovo-machine, ...).
std::string ProgramPath(const std::string& name);

}  // namespace kovo_test
