// The globals of one run of Setup that are not owned by a single module.
//
// Set by start-up (directories, flags), by the wizard step (the Chosen*
// values) and by entry selection (derived values); read everywhere. The
// setup data records live in setup_data.h, the command-line values in
// command_line.h, the version facts in version_checks.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/setup_data.h"

namespace setup {

// Directories fixed at start-up.
extern std::string TempInstallDir;
extern std::string WinDir;
extern std::string SystemDir;
extern std::string SystemDrive;
extern std::string FontDir;
extern std::string ProgramFilesDir;
extern std::string CommonFilesDir;
extern std::string DAODir;

// Flags of the run.
// HasCode, NeedPassword and NeedsRestart come with the setup data (setup_data.h).
extern bool IsAdmin;
extern bool RestartSystem;  // the decision to restart at exit

// The wizard's choices, taken over when the wizard step is left.
extern std::string ChosenDirValue;
extern std::string ChosenGroupValue;
extern bool ChosenNoIcons;
extern std::string ChosenSetupType;
extern std::vector<std::string> ChosenComponents;
extern std::vector<std::string> ChosenTasks;

// Derived from the setup data after the Check pass.
extern bool HasCustomType;
extern bool HasComponents;
extern bool HasTasks;
extern bool HasIcons;
extern bool HasIconsWithTasks;
extern std::int32_t MinimumSpace;
extern std::string UninstallRegKeyBaseName;

// Filled by the install step, emptied at exit.
extern std::vector<std::string> DeleteFilesAfterInstallList;
extern std::vector<std::string> DeleteDirsAfterInstallList;

// Window handles for {hwnd} and {wizardhwnd}; 0 until the windows exist.
extern std::int32_t MainFormHandle;
extern std::int32_t WizardFormHandle;

// The application object's title ("Setup", then msgSetupAppTitle) and whether
// it shows its main window (not in very silent mode).
extern std::string ApplicationTitle;
extern bool ApplicationShowMainForm;

// Resets all of the above to their initial values (tests, re-runs).
void ResetRunGlobals();

}  // namespace setup
