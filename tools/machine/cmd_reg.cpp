// kovo-machine reg export [KEY] | reg import FILE
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/regedit4.h"

namespace kovo_machine {

namespace {

int Export(const Args& args) {
  if (args.size() > 1) {
    std::fputs("kovo-machine: reg export takes at most one KEY\n", stderr);
    return 2;
  }
  // A named local lives until the function returns, so it covers the export; an unnamed temporary
  // would be gone before it.
  platform::RegistryAsSystem system;
  std::string text = platform::ExportRegEdit4(args.empty() ? "" : args[0]);
  // Writing by length keeps any zero bytes in the text, where fputs would stop at the first.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Reads the whole file before touching the registry, so an unreadable file changes nothing. The
// two steps have separate handlers because only the import's message gets the file name put in
// front here.
int Import(const Args& args) {
  if (args.size() != 1) {
    std::fputs("kovo-machine: reg import needs exactly one FILE (- for standard input)\n", stderr);
    return 2;
  }
  std::string text;
  try {
    text = platform::ReadRegEdit4File(args[0]);
  } catch (const platform::RegEdit4Error& e) {
    std::fprintf(stderr, "kovo-machine: %s\n", e.what());
    return 1;
  }
  platform::RegistryAsSystem system;
  try {
    platform::ImportRegEdit4(text);
  } catch (const platform::RegEdit4Error& e) {
    std::fprintf(stderr, "kovo-machine: %s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// Drops the subcommand word, so Export and Import count only their own arguments: `reg export K`
// calls Export with just K. No word or an unknown one falls through to the usage text.
int CmdReg(const Args& args) {
  if (!args.empty() && args[0] == "export") return Export(Args(args.begin() + 1, args.end()));
  if (!args.empty() && args[0] == "import") return Import(Args(args.begin() + 1, args.end()));
  std::fputs("usage: kovo-machine reg export [KEY] | reg import FILE\n", stderr);
  return 2;
}

}  // namespace kovo_machine
