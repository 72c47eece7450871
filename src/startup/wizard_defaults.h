// What the wizard proposes before the user changes anything: the values of a
// previous installation of the same application, and from them, the header
// and the command line (with /LOADINF) the defaults of the directory, the
// program group, the setup type, the components and the tasks. The wizard's
// pages start from these; the silent modes take them as the choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "startup/setup_records.h"

namespace setup {

// A wizard text with "[name]", "[name/ver]", "[kb]" and "[mb]" replaced
// (AppName, AppVerName, `size` bytes in KB and in MB with one decimal, both
// rounded up).
std::string ExpandWizardText(const std::string& text, std::int32_t size);

// The "Kovo Setup: ..." values of the previous installation's uninstall key.
struct TPreviousValues {
  std::string AppDir, Group, SetupType;
  std::vector<std::string> SelectedComponents, DeselectedComponents;
  std::vector<std::string> SelectedTasks, DeselectedTasks;
};

// Reads the uninstall key "<UninstallRegKeyBaseName>_ks1" under HKCU, else
// HKLM. Missing keys or values leave their fields empty; never raises.
TPreviousValues ReadPreviousValues();

// The directory: the previous one (shUsePreviousAppDir) or the expanded
// DefaultDirName, replaced by /DIR= unless shDisableDirPage; WinDir when the
// setup makes no application directory (shCreateAppDir clear).
std::string DefaultDirValue(const TPreviousValues& previous);
// /GROUP= unless shDisableProgramGroupPage, else the previous group
// (shUsePreviousGroup), else DefaultGroupName as stored.
std::string DefaultGroupValue(const TPreviousValues& previous);
// /NOICONS counts only where the setup offers the choice (shAllowNoIcons).
bool DefaultNoIcons();

// The proposed type (index into the type entries; -1 when there are none)
// and the checked state of each component entry, in entry order.
struct TComponentDefaults {
  int TypeIndex = -1;
  std::vector<bool> Checked;
};
TComponentDefaults DefaultComponents(const TPreviousValues& previous);

// For each component: checked when its name is in `selected`, else
// unchecked when in `deselected` (either may be null), else unchanged.
void SelectComponents(std::vector<bool>& checked, const std::vector<std::string>* selected,
                      const std::vector<std::string>* deselected);
// Each component (only the coFixed ones with `only_fixed`) is checked exactly
// when `type_name` is in its Types list.
void SelectComponentsFromType(std::vector<bool>& checked, const std::string& type_name,
                              bool only_fixed);
// The index of the first custom type; -1 when none.
int FirstCustomType();

// The names of the checked components, in entry order.
std::vector<std::string> CheckedComponentNames(const std::vector<bool>& checked);

// The task controls the tasks page makes for a component selection, in
// order: a radio button of `Group` when its group holds more than one
// applying exclusive task, else a check box.
struct TTaskControlDefault {
  std::size_t TaskIndex = 0;  // into the task entries
  bool Radio = false;
  std::string Group;
  bool Checked = false;
};
std::vector<TTaskControlDefault> DefaultTaskControls(
    const std::vector<std::string>& selected_components, const TPreviousValues& previous);
// Checks or unchecks control `index`; checking a radio button unchecks the
// others of its group.
void SetTaskControlChecked(std::vector<TTaskControlDefault>& controls, std::size_t index,
                           bool checked);

// The choices of a wizard that nobody changed.
struct TWizardChoices {
  std::string DirValue, GroupValue, SetupType;
  bool NoIcons = false;
  std::vector<std::string> Components, Tasks;
};
TWizardChoices DefaultWizardChoices();

}  // namespace setup
