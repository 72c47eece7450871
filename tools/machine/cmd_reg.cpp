#include "commands.h"
#include <cstdio>

namespace kovo_machine {

// Not built yet; the platform work on this command replaces it.
int CmdReg(const Args&) {
  std::fputs("kovo-machine: reg is not available yet\n", stderr);
  return 2;
}

}  // namespace kovo_machine
