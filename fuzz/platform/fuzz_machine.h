// The machine a platform fuzz target works on: a fresh standard machine in a
// temporary folder, made once per process, made current, and removed when
// the process ends normally (a crashing run leaves it for a look).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/machine.h"
#include "platform/machine_init.h"

namespace kovo_fuzz {

inline std::filesystem::path& FuzzMachineRoot() {
  static std::filesystem::path root;
  return root;
}

// Returns the machine's root; aborts when it cannot be made, since no input
// could be judged without it.
inline std::filesystem::path UseFuzzMachine(const std::string& stem,
                                            const platform::MachineOptions& options = {}) {
  // Every INI write and registry transaction is synced to disk: in memory
  // (unless TMPDIR says otherwise) the targets run several times faster.
  std::error_code ec;
  const std::filesystem::path temp =
      !std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec)
          ? std::filesystem::path("/dev/shm")
          : std::filesystem::temp_directory_path();
  std::string pattern = (temp / ("kovo-fuzz-" + stem + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  FuzzMachineRoot() = std::filesystem::canonical(pattern);
  platform::CreateStandardMachine(FuzzMachineRoot(), options);
  platform::UseMachine(FuzzMachineRoot());
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(FuzzMachineRoot(), ec);
  });
  return FuzzMachineRoot();
}

}  // namespace kovo_fuzz
