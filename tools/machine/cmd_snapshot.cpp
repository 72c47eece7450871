// kovo-machine snapshot FILE | diff FILE
#include <cstdio>

#include "commands.h"
#include "platform/registry.h"
#include "platform/snapshot.h"

namespace kovo_machine {

int CmdSnapshot(const Args& args) {
  if (args.size() != 1) {
    std::fputs("usage: kovo-machine snapshot FILE\n", stderr);
    return 2;
  }
  try {
    platform::RegistryAsSystem system;
    platform::SaveSnapshot(platform::TakeSnapshot(), args[0]);
  } catch (const platform::SnapshotError& e) {
    std::fprintf(stderr, "kovo-machine: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Exit 1 when anything changed, as diff(1) does; 2 when the comparison itself
// fails, so a damaged snapshot is never taken for "changed".
int CmdDiff(const Args& args) {
  platform::DiffOptions options;
  std::vector<std::string> files;
  for (const auto& arg : args) {
    if (arg == "--times")
      options.times = true;
    else
      files.push_back(arg);
  }
  if (files.size() != 1) {
    std::fputs("usage: kovo-machine diff [--times] FILE\n", stderr);
    return 2;
  }
  std::vector<std::string> lines;
  try {
    platform::Snapshot before = platform::LoadSnapshot(files[0]);
    platform::RegistryAsSystem system;
    lines = platform::DiffSnapshots(before, platform::TakeSnapshot(), options);
  } catch (const platform::SnapshotError& e) {
    std::fprintf(stderr, "kovo-machine: %s\n", e.what());
    return 2;
  }
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return lines.empty() ? 0 : 1;
}

}  // namespace kovo_machine
