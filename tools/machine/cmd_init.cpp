#include "commands.h"
#include "platform/machine_init.h"
#include "platform/machine.h"
#include <cstdio>
#include <cstdlib>

namespace kovo_machine {

int CmdInit(const Args& args) {
  platform::MachineOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--windows") {
      options.windows = value();
      if (options.windows != "win95" && options.windows != "win98" && options.windows != "nt4" &&
          options.windows != "win2000")
        throw std::runtime_error("--windows must be win95, win98, nt4 or win2000, not '" +
                                 options.windows + "'");
    } else if (args[i] == "--admin") {
      std::string v = value();
      if (v != "yes" && v != "no") throw std::runtime_error("--admin must be yes or no");
      options.admin = v == "yes";
    } else if (args[i] == "--user") {
      options.user = value();
    } else if (args[i] == "--computer") {
      options.computer = value();
    } else {
      std::fprintf(stderr, "kovo-machine init: unknown option '%s'\n", args[i].c_str());
      return 2;
    }
  }
  const char* dir = std::getenv("KOVO_MACHINE");
  std::filesystem::path root;
  if (dir && *dir) {
    root = dir;
  } else {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    root = (xdg && *xdg) ? std::filesystem::path(xdg) / "kovo" / "machine"
                         : std::filesystem::path(home ? home : ".") / ".local/share/kovo/machine";
  }
  platform::CreateStandardMachine(root, options);
  std::printf("%s\n", root.c_str());
  return 0;
}

}  // namespace kovo_machine
