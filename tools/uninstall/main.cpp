// kovo-uninstall [/SILENT | /VERYSILENT]
//
// The uninstaller of an installed application, run from the machine as
// "uninsNNN.exe" (see uninstaller.h and the README).

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host_process.h"
#include "platform/paths.h"
#include "uninstaller.h"

// Turns each outcome into an exit code: bad switches or a missing Windows path give kRefused, a
// standard exception gives kInternalError, and otherwise the result of Run is passed on.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  uninstaller::TOptions options;
  std::string error;
  if (!uninstaller::ParseArguments(args, options, error)) {
    std::cerr << "kovo-uninstall: " << error << "\nusage: uninsNNN.exe [/SILENT | /VERYSILENT]\n";
    return uninstaller::kRefused;
  }
  try {
    const std::filesystem::path host = platform::OwnExecutablePath();
    // An empty host path is not mapped. Either way an empty self is refused, because Run derives
    // the names of the log and the message file from it.
    const std::string self = host.empty() ? std::string() : platform::WindowsPathOfHost(host);
    if (self.empty()) {
      std::cerr << "kovo-uninstall: this program runs inside a machine, as the uninstaller an "
                   "installation put there (start it with kovo-machine uninstall NAME)\n";
      return uninstaller::kRefused;
    }
    return uninstaller::Run(self, options);
  } catch (const std::exception& e) {
    std::cerr << "kovo-uninstall: " << e.what() << "\n";
    return uninstaller::kInternalError;
  }
}
