#include "commands.h"
#include <cstdio>

namespace kovo_machine {

// Not built yet; the platform work on this command replaces it.
int CmdBoot(const Args&) {
  std::fputs("kovo-machine: boot is not available yet\n", stderr);
  return 2;
}

}  // namespace kovo_machine
