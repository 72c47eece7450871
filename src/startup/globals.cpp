/*
 * Holds the storage and initial values of the variables shared across one run, and restores those
 * values on request. ResetRunGlobals repeats each initial value by hand, so a variable added here
 * also needs a line there, or its value would leak into the next run.
 */
#include "startup/globals.h"

namespace setup {

std::string TempInstallDir;
std::string WinDir;
std::string SystemDir;
std::string SystemDrive;
std::string FontDir;
std::string ProgramFilesDir;
std::string CommonFilesDir;
std::string DAODir;

bool IsAdmin = false;
bool RestartSystem = false;

std::string ChosenDirValue;
std::string ChosenGroupValue;
bool ChosenNoIcons = false;
std::string ChosenSetupType;
std::vector<std::string> ChosenComponents;
std::vector<std::string> ChosenTasks;

bool HasCustomType = false;
bool HasComponents = false;
bool HasTasks = false;
bool HasIcons = false;
bool HasIconsWithTasks = false;
std::int32_t MinimumSpace = 0;
std::string UninstallRegKeyBaseName;

std::vector<std::string> DeleteFilesAfterInstallList;
std::vector<std::string> DeleteDirsAfterInstallList;

std::int32_t MainFormHandle = 0;
std::int32_t WizardFormHandle = 0;

// This text appears again in ResetRunGlobals, and the two must stay equal.
std::string ApplicationTitle = "Setup";
bool ApplicationShowMainForm = true;

// Strings and lists become empty, flags false and handles 0. The two application values are the
// exceptions: the title returns to its default text and the main window flag to true.
void ResetRunGlobals() {
  TempInstallDir.clear();
  WinDir.clear();
  SystemDir.clear();
  SystemDrive.clear();
  FontDir.clear();
  ProgramFilesDir.clear();
  CommonFilesDir.clear();
  DAODir.clear();
  IsAdmin = RestartSystem = false;
  ChosenDirValue.clear();
  ChosenGroupValue.clear();
  ChosenNoIcons = false;
  ChosenSetupType.clear();
  ChosenComponents.clear();
  ChosenTasks.clear();
  HasCustomType = HasComponents = HasTasks = HasIcons = HasIconsWithTasks = false;
  MinimumSpace = 0;
  UninstallRegKeyBaseName.clear();
  DeleteFilesAfterInstallList.clear();
  DeleteDirsAfterInstallList.clear();
  MainFormHandle = WizardFormHandle = 0;
  ApplicationTitle = "Setup";
  ApplicationShowMainForm = true;
}

}  // namespace setup
