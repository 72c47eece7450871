// Start-up and shutdown of Setup: the sequence that reads the command line,
// the messages and the setup data and refuses to run where it must not; the
// shutdown that cleans up and restarts Windows when that was decided.
//
// The windows (background window, wizard) come from the window layer, which
// runs between InitializeSetupMain and DeinitSetup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "startup/messages.h"

namespace setup {

// The script glue, filled in when a script engine exists. Each hook is
// optional; without it the caller's default applies (no script behaviour).
struct TStartupScriptHooks {
  // Loads CompiledCode; returns whether the script defines `CheckPassword`.
  std::function<bool(const std::string& compiled_code)> load;
  // "InitializeSetup": False ends start-up silently.
  std::function<bool()> initialize_setup;
  // "DeInitializeSetup" at shutdown.
  std::function<void()> deinitialize_setup;
};
void SetStartupScriptHooks(TStartupScriptHooks hooks);

// The run between start-up and shutdown: the window layer installs the
// creation of the background window, the csStart announcement, the first
// NextStep and the message loop. Without it a start-up that passes simply
// ends. Errors it raises are shown like start-up errors.
void SetMainRunHook(std::function<void()> hook);

// In loader mode the restart is the loader's job: the engine sends its window
// the message 496 hex (wParam 10000, lParam 0). The window layer installs the
// sending; without it the engine restarts Windows itself.
using TPostLoaderMessageHook = std::function<void(std::int32_t wnd, std::uint32_t msg,
                                                  std::uint32_t wparam, std::int32_t lparam)>;
void SetPostLoaderMessageHook(TPostLoaderMessageHook hook);

// The start-up sequence. A refusal shows its message in a critical-error box
// and raises EAbort; any other failure raises setup::Exception with its text
// (the entry shows it with ShowExceptionMsg). DeinitSetup must run afterwards
// in every case.
void InitializeSetupMain();

// The shutdown: script's DeInitializeSetup, files and directories left for
// deletion after the install, {tmp} with everything in it, then the restart
// when RestartSystem was decided. Safe to call after a failed start-up.
void DeinitSetup();

// Shows `text` as the program's last word: a period is added when its last
// character is above "."; caption msgErrorTitle, stop icon.
void ShowExceptionMsg(const std::string& text);

// A critical-error box with the message (formatted with `arg`), then EAbort.
[[noreturn]] void AbortInitMsg(TSetupMessageID id);
[[noreturn]] void AbortInitMsg1(TSetupMessageID id, const std::string& arg);

// Raises setup::Exception with msgErrorInternal, %1 = `code`.
[[noreturn]] void InternalError(const std::string& code);

// The program entry's work (Setup's main): start-up, the run, shutdown.
// Returns the process exit code: 0 after a clean run, 1 when start-up was
// refused, aborted or failed, 2 when the run or the shutdown raised.
int RunSetup(int argc, const char* const* argv);

}  // namespace setup
