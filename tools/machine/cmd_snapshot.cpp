#include "commands.h"
#include <cstdio>

namespace kovo_machine {

// Not built yet; the platform work on this command replaces it.
int CmdSnapshot(const Args&) {
  std::fputs("kovo-machine: snapshot is not available yet\n", stderr);
  return 2;
}

// Not built yet; the platform work on this command replaces it.
int CmdDiff(const Args&) {
  std::fputs("kovo-machine: snapshot is not available yet\n", stderr);
  return 2;
}

}  // namespace kovo_machine
