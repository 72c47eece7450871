// kovo-machine programs | uninstall NAME | run WINPATH [ARGS]: the control panel.
#include <cstdio>

#include "commands.h"
#include "platform/command_line.h"
#include "platform/control_panel.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace kovo_machine {

namespace {

// Builds the full registry path of a program's uninstall key. Root and key name together tell
// apart programs that share a display name, which is why CmdUninstall prints this for an ambiguous
// name.
std::string Where(const platform::InstalledProgram& p) {
  return platform::RootKeyName(p.root) + "\\" + platform::kUninstallKeyPath + "\\" + p.key_name;
}

// Prints the registry error itself when reading fails, so callers only have to return 1.
bool List(std::vector<platform::InstalledProgram>* programs) {
  platform::LONG error = 0;
  if (platform::ListInstalledPrograms(programs, &error)) return true;
  // The last two strings are both empty when there is no detail, so the message then ends after
  // the error number instead of with a stray colon.
  std::fprintf(stderr, "kovo-machine: cannot read the installed programs: registry error %ld%s%s\n",
               static_cast<long>(error), platform::RegistryErrorDetail().empty() ? "" : ": ",
               platform::RegistryErrorDetail().c_str());
  return false;
}

// Runs a command line of the machine and passes its exit code on.
int Run(const std::string& command_line) {
  platform::DWORD exit_code = 0;
  // A program that cannot be started gives 1 with a message, while one that ran gives its own code
  // without one. The message is what separates a failed start from a program that itself returned
  // 1.
  if (!platform::RunProgramAndWait(command_line, &exit_code)) {
    std::fprintf(stderr, "kovo-machine: cannot start %s: error %lu\n", command_line.c_str(),
                 static_cast<unsigned long>(platform::GetLastError()));
    return 1;
  }
  return static_cast<int>(exit_code);
}

}  // namespace

int CmdPrograms(const Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "kovo-machine programs: takes no arguments (got '%s')\n", args[0].c_str());
    return 2;
  }
  std::vector<platform::InstalledProgram> programs;
  if (!List(&programs)) return 1;
  for (const auto& p : programs) {
    // Falls back to the key name, so an entry without a DisplayName still has a heading, and one
    // that uninstall takes as NAME.
    std::printf("%s\n", p.display_name.empty() ? p.key_name.c_str() : p.display_name.c_str());
    std::printf("  Key:             %s\n", Where(p).c_str());
    std::printf("  DisplayVersion:  %s\n", p.display_version.c_str());
    std::printf("  Publisher:       %s\n", p.publisher.c_str());
    std::printf("  UninstallString: %s\n", p.uninstall_string.c_str());
  }
  // Flushing here brings out a failed write, such as on a full disk, while the exit code can still
  // report it.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Narrows NAME down to exactly one program before anything runs. No match or several matches
// return 2, so an ambiguous name never starts an uninstaller.
int CmdUninstall(const Args& args) {
  if (args.size() != 1) {
    std::fputs("usage: kovo-machine uninstall NAME (the uninstall key's name or DisplayName)\n",
               stderr);
    return 2;
  }
  std::vector<platform::InstalledProgram> programs;
  if (!List(&programs)) return 1;
  auto found = platform::FindInstalledPrograms(programs, args[0]);
  if (found.empty()) {
    std::fprintf(stderr,
                 "kovo-machine: no installed program is called '%s' (see kovo-machine programs)\n",
                 args[0].c_str());
    return 2;
  }
  if (found.size() > 1) {
    std::fprintf(stderr, "kovo-machine: '%s' names %zu installed programs; give one's key name:\n",
                 args[0].c_str(), found.size());
    for (const auto& p : found) std::fprintf(stderr, "  %s\n", Where(p).c_str());
    return 2;
  }
  // This returns 1 rather than 2 because the argument was right and it is the registry entry that
  // lacks a command.
  if (found[0].uninstall_string.empty()) {
    std::fprintf(stderr, "kovo-machine: %s has no UninstallString\n", Where(found[0]).c_str());
    return 1;
  }
  // Passed on as stored, without JoinCommandLine, because it is already one command line; CmdRun
  // has separate arguments to join.
  return Run(found[0].uninstall_string);
}

int CmdRun(const Args& args) {
  if (args.empty()) {
    std::fputs("usage: kovo-machine run WINPATH [ARGS]\n", stderr);
    return 2;
  }
  return Run(platform::JoinCommandLine(args));
}

}  // namespace kovo_machine
