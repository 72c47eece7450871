/*
 * Prints what the machine's Program Manager holds, either as a formatted listing or as its own
 * reply about one group. Both forms need Program Manager to be the shell, so that is settled
 * before anything is asked of it. A reply for a named group goes out unchanged, while the listing
 * gives a heading per group and an indented line per item.
 */
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/progman.h"

namespace kovo_machine {

int CmdGroups(const Args& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "kovo-machine groups: at most one GROUP\n");
    return 2;
  }
  if (!platform::ProgramManagerRuns()) {
    std::fprintf(stderr, "kovo-machine groups: this machine's shell is not Program Manager\n");
    return 1;
  }
  if (args.size() == 1) {
    // What Program Manager answers a DDE request for the group.
    const auto text = platform::ProgramManager().Request(args[0]);
    // No reply means exit 1; a reply that is present but empty would print nothing and return 0.
    if (!text) {
      std::fprintf(stderr, "kovo-machine groups: no group '%s'\n", args[0].c_str());
      return 1;
    }
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  for (const platform::ProgmanGroup& g : platform::ProgmanGroups()) {
    std::printf("%s (%s)\n", g.name.c_str(), g.common ? "common" : "personal");
    for (const platform::ProgmanItem& i : g.items) {
      std::printf("  %s = %s", i.name.c_str(), i.command.c_str());
      // Unset parts are left out, so command A.EXE with no directory and icon B.ICO at index 2
      // ends in "= A.EXE | icon B.ICO,2".
      if (!i.directory.empty()) std::printf(" | dir %s", i.directory.c_str());
      if (!i.icon_path.empty()) std::printf(" | icon %s,%d", i.icon_path.c_str(), i.icon_index);
      if (i.minimize) std::printf(" | minimized");
      std::printf("\n");
    }
  }
  return 0;
}

}  // namespace kovo_machine
