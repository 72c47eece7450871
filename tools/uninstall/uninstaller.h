// kovo-uninstall: removes an installed application, started from the
// machine as its "uninsNNN.exe" (the uninstall key's UninstallString).
//
// It reads "uninsNNN.dat" beside itself with the bounded reader, its texts
// from the messages the install step appended to the program (or from
// "uninsNNN.msg" beside it), asks for confirmation unless silent, undoes the
// log, and removes its own files and then the application's folder when it
// is empty. Questions and errors go through the machine's message box.
#pragma once

#include <string>
#include <vector>

namespace uninstaller {

// Exit codes.
enum : int {
  kUninstalled = 0,
  kRefused = 1,       // bad arguments, log missing, damaged or not supported
  kCancelled = 2,     // the user said no before anything was removed
  kIncomplete = 3,    // finished, but some items could not be removed
  kNeedsRestart = 4,  // uninstalled; something goes only at the next start
  kInternalError = 5,
};

struct TOptions {
  bool silent = false;       // /SILENT: no confirmation, no final message
  bool very_silent = false;  // /VERYSILENT: the same, and no progress line either
};

// Parses the switches (case ignored). False with `error` set for anything
// else.
bool ParseArguments(const std::vector<std::string>& args, TOptions& options, std::string& error);

// The whole run for the program at Windows path `self`; returns the exit code.
int Run(const std::string& self, const TOptions& options);

}  // namespace uninstaller
