// The icons step: shell links on the new shell, Program Manager groups and
// items on the old one, each recorded for the undo; and CreateShellLink,
// which scripts call too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/install_driver.h"
#include "install/progman_undo.h"
#include "platform/dde.h"
#include "startup/setup_records.h"

namespace setup {

// The state of one icons step: the shell it uses and, on the old shell, the
// conversation with Program Manager, the program group's two commands and
// the items the group held before the run that no icon has replaced yet.
struct TIconsStep {
  explicit TIconsStep(TInstallRun& r) : run(r) {}
  TInstallRun& run;
  bool new_shell = true;
  platform::HSZ progman = nullptr;
  platform::HCONV conv = nullptr;
  std::string create_group, show_group;
  std::vector<TProgmanItemInfo> earlier_items;
};

// Creates the icon entries that apply and the uninstaller's icon. An error
// in the entries ends their loop with an error display and the installation
// goes on; the abort exception passes on.
void CreateIcons(TInstallRun& run);

// One icon. `Name` is the entry's IconName ("{group}\" at its start: inside
// the program group); the other texts are expanded already. Raises on
// failure (a DDE command, a folder, the shell link object).
void CreateAnIcon(TIconsStep& step, std::string Name, const std::string& Description,
                  const std::string& Path, const std::string& Parameters,
                  const std::string& WorkingDir, const std::string& IconFilename,
                  std::int32_t IconIndex, std::int32_t ShowCmd, bool NeverUninstall,
                  TSetupIconCloseOnExit CloseOnExit);

// Writes the shell link `Filename` through the shell. False when the shell
// could not save it; raises msgErrorFunctionFailed when the shell link object
// or its IPersistFile cannot be had. COM must be initialised on this thread.
bool CreateShellLink(const std::string& Filename, const std::string& Description,
                     const std::string& ShortcutTo, const std::string& Parameters,
                     const std::string& WorkingDir, const std::string& IconFilename,
                     std::int32_t IconIndex, std::int32_t ShowCmd);

// The program registered under HKLM\...\App Paths\<Path>, else `Path`.
std::string AppPathsLookup(const std::string& Path);

// The Program Manager commands for the program group `group`.
std::string CreateGroupCommand(const std::string& group, bool personal);
std::string ShowGroupCommand(const std::string& group, bool personal);
// The add-item command that follows the create-group command.
std::string AddItemCommand(const std::string& Name, const std::string& Path,
                           const std::string& Parameters, const std::string& WorkingDir,
                           const std::string& IconFilename, std::int32_t IconIndex,
                           std::int32_t ShowCmd);

}  // namespace setup
