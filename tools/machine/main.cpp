// kovo-machine: create, inspect and drive a simulated Windows machine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>

#include "commands.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace {

// Goes to standard error even for --help; the caller picks the exit code.
void Usage() {
  std::fputs(
      "usage: kovo-machine [--machine DIR] COMMAND [ARGS]\n"
      "  init [--windows win95|win98|nt4|win2000|nt351] [--admin yes|no] [--user NAME] "
      "[--computer NAME]\n"
      "  reg export [KEY]          print the registry (or KEY and below) as REGEDIT4 text\n"
      "  reg import FILE           apply REGEDIT4 text, deletions included\n"
      "  snapshot FILE             record every file and the whole registry\n"
      "  diff [--times] FILE       print what changed since the snapshot (exit 1 if anything);\n"
      "                            files by content and attributes, last-write times with --times\n"
      "  path WINPATH              print the host path a Windows path maps to\n"
      "  boot                      carry out a pending restart's work\n"
      "  programs                  list the installed applications (their uninstall keys)\n"
      "  uninstall NAME            run the UninstallString of the application NAME (key name\n"
      "                            or DisplayName) and pass its exit code on\n"
      "  run WINPATH [ARGS]        start a program of the machine, wait, pass its exit code on\n"
      "  hold WINPATH -- CMD...    keep a file in use while CMD runs\n"
      "  hold --mutex NAME -- CMD... hold a named mutex while CMD runs\n"
      "  groups [GROUP]            list Program Manager's groups and items (old shell), or\n"
      "                            print what it answers a DDE request for GROUP\n"
      "The machine is DIR, else $KOVO_MACHINE, else ~/.local/share/kovo/machine.\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  kovo_machine::Args args(argv + 1, argv + argc);
  // Recognised only as the first argument and only with a value after it. `--machine D path X`
  // leaves `path X`, while a lone `--machine` stays in args and is reported as an unknown command.
  if (args.size() >= 2 && args[0] == "--machine") {
    // Child processes (hold's command, programs started by Setup) see the same machine.
    setenv("KOVO_MACHINE", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    Usage();
    // Help that was asked for is a success; a missing command is a usage error.
    return args.empty() ? 2 : 0;
  }
  // A new command needs an entry here, a declaration in commands.h and a line in Usage. It also
  // gets the registry check below unless its name is excluded there.
  const std::map<std::string, std::function<int(const kovo_machine::Args&)>> commands = {
      {"init", kovo_machine::CmdInit},
      {"path", kovo_machine::CmdPath},
      {"reg", kovo_machine::CmdReg},
      {"snapshot", kovo_machine::CmdSnapshot},
      {"diff", kovo_machine::CmdDiff},
      {"boot", kovo_machine::CmdBoot},
      {"hold", kovo_machine::CmdHold},
      {"programs", kovo_machine::CmdPrograms},
      {"uninstall", kovo_machine::CmdUninstall},
      {"run", kovo_machine::CmdRun},
      {"groups", kovo_machine::CmdGroups},
  };
  auto it = commands.find(args[0]);
  // Tested before the registry, so a mistyped name is reported as such even when the registry is
  // damaged.
  if (it == commands.end()) {
    std::fprintf(stderr, "kovo-machine: unknown command '%s'\n", args[0].c_str());
    Usage();
    return 2;
  }
  // Commands that read or write the registry say once, clearly, that it is
  // damaged, instead of failing call by call. init makes the machine afresh.
  const bool uses_registry = args[0] != "init" && args[0] != "path" && args[0] != "hold";
  // path and hold skip the check as well, so they still run on a machine whose registry cannot be
  // read.
  if (uses_registry) {
    // Zero means the registry can be used. With any other value the command is not called at all,
    // and ERROR_BADDB alone is worded as damage.
    if (platform::LONG rc = platform::CheckRegistry(); rc != 0) {
      std::fprintf(stderr, "kovo-machine: the registry of the machine is %s (error %ld): %s\n",
                   rc == platform::ERROR_BADDB ? "damaged" : "unreadable", static_cast<long>(rc),
                   platform::RegistryErrorDetail().c_str());
      return 1;
    }
  }
  // The platform's errors carry their text; the C++ library's own texts
  // ("std::bad_alloc", "filesystem error: ...") are said in plain words.
  try {
    // The command gets only what follows its name, and its return value becomes the exit code.
    // Exceptions it does not handle itself arrive at the handlers below.
    return it->second(kovo_machine::Args(args.begin() + 1, args.end()));
  } catch (const std::bad_alloc&) {
    // A fixed text, because putting a message together could need the memory that has just run
    // out.
    std::fputs("kovo-machine: out of memory\n", stderr);
  } catch (const std::filesystem::filesystem_error& e) {
    // code().message() is the system's wording alone, without the prefix that what() would add;
    // path1 is the first path the failed operation was given.
    std::fprintf(stderr, "kovo-machine: %s: %s\n", e.path1().c_str(), e.code().message().c_str());
  } catch (const std::exception& e) {
    // This handler has to stay last: handlers are tried in order, and std::exception is a base of
    // the two types above, so it would catch them first.
    std::fprintf(stderr, "kovo-machine: %s\n", e.what());
  }
  // Reached only after one of the handlers has printed its message, since the try block itself
  // returns.
  return 1;
}
