// Creating a fresh standard machine, as `kovo-machine init` and the tests do.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

struct MachineOptions {
  std::string windows = "nt4";  // win95, win98, nt4, win2000 or nt351
  bool admin = true;
  std::string user = "User";
  std::string computer = "KOVO";
};

// Writes a standard machine into `root` (created when missing; an existing
// machine there is replaced): machine.ini for the chosen Windows, drive C: with
// the Windows, system, fonts and temporary folders, Program Files and Common
// Files, the shell folders and their registry values, WIN.INI.
// Throws std::runtime_error with a message for the user on failure.
void CreateStandardMachine(const std::filesystem::path& root, const MachineOptions& options);

}  // namespace platform
