#include <cstdio>

#include "commands.h"
#include "platform/restart.h"

namespace kovo_machine {

// Does what Windows does when it starts again: delayed moves, WININIT.INI,
// RunOnce. Prints one line per action; exit 1 when any of them failed.
int CmdBoot(const Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "kovo-machine boot: takes no arguments (got '%s')\n", args[0].c_str());
    return 2;
  }
  if (platform::PendingRestart() == -1)
    std::puts("no restart was requested; doing the boot work anyway");
  platform::BootResult result = platform::RunBootWork();
  for (const std::string& line : result.done) std::printf("%s\n", line.c_str());
  for (const std::string& line : result.errors)
    std::fprintf(stderr, "kovo-machine boot: %s\n", line.c_str());
  return result.errors.empty() ? 0 : 1;
}

}  // namespace kovo_machine
