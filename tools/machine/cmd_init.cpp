/*
 * Creates a simulated machine from command-line options and prints the host folder used for it.
 * The whole option list is parsed first, so a wrong option ends the command before any machine is
 * created. Options that are not given keep whatever a fresh MachineOptions holds.
 */
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/machine.h"
#include "platform/machine_init.h"

namespace kovo_machine {

namespace {

// Works through name and value pairs from left to right, so an option given twice keeps its last
// value. On false the message is already printed and options may be partly filled.
bool ParseOptions(const Args& args, platform::MachineOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option != "--windows" && option != "--admin" && option != "--user" &&
        option != "--computer") {
      std::fprintf(stderr, "kovo-machine init: unknown option '%s'\n", option.c_str());
      return false;
    }
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "kovo-machine init: %s needs a value\n", option.c_str());
      return false;
    }
    // The next argument is taken as the value whatever it looks like: `--user --admin` sets the
    // user to "--admin".
    const std::string& value = args[++i];
    if (option == "--windows") {
      if (value != "win95" && value != "win98" && value != "nt4" && value != "win2000" &&
          value != "nt351") {
        std::fprintf(
            stderr,
            "kovo-machine init: --windows must be win95, win98, nt4, win2000 or nt351, not "
            "'%s'\n",
            value.c_str());
        return false;
      }
      options.windows = value;
    } else if (option == "--admin") {
      if (value != "yes" && value != "no") {
        std::fprintf(stderr, "kovo-machine init: --admin must be yes or no, not '%s'\n",
                     value.c_str());
        return false;
      }
      options.admin = value == "yes";
    } else if (value.empty()) {
      // Only --user and --computer get here; the fixed word lists of the other two already refuse
      // an empty value.
      std::fprintf(stderr, "kovo-machine init: %s must not be empty\n", option.c_str());
      return false;
    } else if (option == "--user") {
      options.user = value;
    } else {
      options.computer = value;
    }
  }
  return true;
}

}  // namespace

int CmdInit(const Args& args) {
  platform::MachineOptions options;
  if (!ParseOptions(args, options)) return 2;
  const auto root = platform::DefaultMachineRoot();
  platform::CreateStandardMachine(root, options);
  std::printf("%s\n", root.c_str());
  return 0;
}

}  // namespace kovo_machine
