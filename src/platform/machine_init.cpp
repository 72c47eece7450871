#include "platform/machine_init.h"

#include <fstream>
#include <stdexcept>

namespace platform {

void CreateStandardMachine(const std::filesystem::path& root, const MachineOptions& options) {
  namespace fs = std::filesystem;
  const bool nt = options.windows == "nt4" || options.windows == "win2000";
  const std::string windir = nt ? "WINNT" : "WINDOWS";
  fs::create_directories(root / "drives" / "c" / windir);
  std::ofstream ini(root / "machine.ini");
  ini << "[Machine]\nFamily=" << (nt ? "NT" : "95") << "\nWindowsDir=C:\\" << windir
      << "\nUser=" << options.user << "\nComputer=" << options.computer
      << "\nAdmin=" << (options.admin ? "yes" : "no") << "\n";
  if (!ini) throw std::runtime_error("cannot write " + (root / "machine.ini").string());
}

}  // namespace platform
