// Start-up and shutdown of Setup: the sequence that reads the command line,
// the messages and the setup data and refuses to run where it must not; the
// shutdown that cleans up and restarts Windows when that was decided.
//
// The windows (background window, wizard) come from the window layer, which
// runs between InitializeSetupMain and DeinitSetup.
#pragma once

#include <string>

#include "startup/messages.h"
#include "startup/services.h"

namespace setup {

// The start-up sequence. A refusal shows its message in a critical-error box
// and raises EAbort; any other failure raises setup::Exception with its text
// (the entry shows it with ShowExceptionMsg). DeinitSetup must run afterwards
// in every case. REQUIRES: services installed (the script glue, the window
// system's display check).
void InitializeSetupMain();

// The shutdown: script's DeInitializeSetup, files and directories left for
// deletion after the install, {tmp} with everything in it, then the restart
// when RestartSystem was decided (in loader mode the loader's job: its window
// gets the message 496 hex, wParam 10000, lParam 0). Safe to call after a
// failed start-up.
void DeinitSetup();

// Shows `text` as the program's last word: a period is added when its last
// character is above "."; caption msgErrorTitle, stop icon.
void ShowExceptionMsg(const std::string& text);

// A critical-error box with the message (formatted with `arg`), then EAbort.
[[noreturn]] void AbortInitMsg(TSetupMessageID id);
[[noreturn]] void AbortInitMsg1(TSetupMessageID id, const std::string& arg);

// Raises setup::Exception with msgErrorInternal, %1 = `code`.
[[noreturn]] void InternalError(const std::string& code);

// Exit codes of Setup.
enum TSetupExitCode : int {
  ecInstalled = 0,
  ecRefused = 1,        // refused at start-up (damaged setup files, no display, ...)
  ecCancelled = 2,      // cancelled before the installation began: nothing changed
  ecRolledBack = 3,     // failed or cancelled during the installation, rolled back
  ecRestartNeeded = 4,  // installed; a restart is needed
  ecInternalError = 5,
};

// The program entry's work (Setup's main): installs `services`, then
// start-up, the window system's run, shutdown. Returns the exit code.
int RunSetup(int argc, const char* const* argv, const TSetupServices& services);

}  // namespace setup
