#include "commands.h"
#include <cstdio>

namespace kovo_machine {

// Not built yet; the platform work on this command replaces it.
int CmdPath(const Args&) {
  std::fputs("kovo-machine: path is not available yet\n", stderr);
  return 2;
}

}  // namespace kovo_machine
