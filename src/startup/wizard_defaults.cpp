/*
 * Works out the wizard's starting choices from the command line, the previous installation's
 * registry values and the setup's entries. DefaultWizardChoices runs the whole path: it reads the
 * previous values once, derives directory, group and icons, then the components, and last the
 * tasks, because which tasks apply depends on the checked components. Entry positions tie the
 * steps together: checked flags run parallel to the component entries, and each task control keeps
 * the index of its task. The globals for the header, the entries and the command line must be
 * filled beforehand.
 */
#include "startup/wizard_defaults.h"

#include "platform/registry.h"
#include "startup/command_line.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/path_functions.h"
#include "startup/reg_functions.h"
#include "startup/setup_data.h"

namespace setup {

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

bool InNames(const std::string& name, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (SameTextAnsi(n, name)) return true;
  return false;
}

const TComponentEntryRec& Component(std::size_t i) {
  return EntryAt<TComponentEntryRec>(seComponent, i);
}
const TTypeEntryRec& Type(std::size_t i) { return EntryAt<TTypeEntryRec>(seType, i); }
const TTaskEntryRec& Task(std::size_t i) { return EntryAt<TTaskEntryRec>(seTask, i); }

bool TaskApplies(const TTaskEntryRec& task, const std::vector<std::string>& components) {
  // A task that names no components applies to every selection.
  return task.Components.empty() || ListContainsAny(task.Components, components);
}

// Whether the tasks of `group` that apply hold more than one exclusive task.
bool IsRadioGroup(const std::string& group, const std::vector<std::string>& components) {
  int exclusive = 0;
  for (std::size_t i = 0; i < EntryLists[seTask].size(); ++i) {
    const TTaskEntryRec& t = Task(i);
    if (t.GroupDescription == group && t.Options.Has(taExclusive) && TaskApplies(t, components))
      ++exclusive;
  }
  // A lone exclusive task has nothing to exclude, so it stays a check box.
  return exclusive > 1;
}

void ReplaceAll(std::string& text, const std::string& token, const std::string& by) {
  // p skips the inserted text. Without that, an application name containing "[name]" would be
  // replaced endlessly.
  for (std::size_t p = 0; (p = text.find(token, p)) != std::string::npos; p += by.size())
    text.replace(p, token.size(), by);
}

}  // namespace

void SelectComponents(std::vector<bool>& checked, const std::vector<std::string>* selected,
                      const std::vector<std::string>* deselected) {
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (selected && InNames(Component(i).Name, *selected))
      checked[i] = true;
    else if (deselected && InNames(Component(i).Name, *deselected))
      checked[i] = false;
  }
}

void SelectComponentsFromType(std::vector<bool>& checked, const std::string& type_name,
                              bool only_fixed) {
  for (std::size_t i = 0; i < checked.size(); ++i) {
    const TComponentEntryRec& c = Component(i);
    if (only_fixed && !c.Options.Has(coFixed)) continue;
    checked[i] = ListContainsAny(c.Types, {type_name});
  }
}

int FirstCustomType() {
  for (std::size_t i = 0; i < EntryLists[seType].size(); ++i)
    if (Type(i).Options.Has(toIsCustom)) return static_cast<int>(i);
  return -1;
}

std::string ExpandWizardText(const std::string& text, std::int32_t size) {
  std::string s = text;
  ReplaceAll(s, "[name]", SetupHeader.AppName);
  ReplaceAll(s, "[name/ver]", SetupHeader.AppVerName);
  // Widened to 64 bits so that adding 1023 cannot overflow near the top of size; 1025 bytes give
  // 2.
  ReplaceAll(s, "[kb]", std::to_string((static_cast<std::int64_t>(size) + 1023) / 1024));
  std::int32_t whole = size / 1048576;
  const std::int64_t rest = size % 1048576;
  std::int32_t tenths = static_cast<std::int32_t>((rest * 10 + 1048575) / 1048576);
  // Rounding up can yield ten tenths: 2097151 bytes give whole 1 and tenths 10, carried to "2.0",
  // while 1100000 bytes give "1.1".
  if (tenths >= 10) {
    ++whole;
    tenths = 0;
  }
  ReplaceAll(s, "[mb]", std::to_string(whole) + "." + std::to_string(tenths));
  return s;
}

TPreviousValues ReadPreviousValues() {
  TPreviousValues v;
  const std::string subkey = std::string(kUninstallKey) + "\\" + UninstallRegKeyBaseName + "_ks1";
  for (platform::HKEY root : {platform::HKEY_CURRENT_USER, platform::HKEY_LOCAL_MACHINE}) {
    platform::HKEY key = 0;
    if (platform::RegOpenKeyExA(root, subkey.c_str(), 0, platform::KEY_QUERY_VALUE, &key) !=
        platform::ERROR_SUCCESS)
      continue;
    auto list = [&](const char* name, std::vector<std::string>& out) {
      std::string text;
      if (RegQueryStringValue(key, name, text)) out = ParseCommaList(text);
    };
    RegQueryStringValue(key, "Kovo Setup: App Path", v.AppDir);
    RegQueryStringValue(key, "Kovo Setup: Icon Group", v.Group);
    RegQueryStringValue(key, "Kovo Setup: Setup Type", v.SetupType);
    list("Kovo Setup: Selected Components", v.SelectedComponents);
    list("Kovo Setup: Deselected Components", v.DeselectedComponents);
    list("Kovo Setup: Selected Tasks", v.SelectedTasks);
    list("Kovo Setup: Deselected Tasks", v.DeselectedTasks);
    platform::RegCloseKey(key);
    // The first root whose key opens supplies all values; fields missing there are not filled from
    // the other root.
    break;
  }
  return v;
}

std::string DefaultDirValue(const TPreviousValues& previous) {
  const auto& opts = SetupHeader.Options;
  if (!opts.Has(shCreateAppDir)) return WinDir;
  if (!InitDir.empty() && !opts.Has(shDisableDirPage)) return InitDir;
  if (opts.Has(shUsePreviousAppDir) && !previous.AppDir.empty()) return previous.AppDir;
  // Only the header's default goes through ExpandConst here; a directory from the command line or
  // the previous installation is returned as it is.
  return ExpandConst(SetupHeader.DefaultDirName);
}

std::string DefaultGroupValue(const TPreviousValues& previous) {
  const auto& opts = SetupHeader.Options;
  if (!InitGroup.empty() && !opts.Has(shDisableProgramGroupPage)) return InitGroup;
  if (!previous.Group.empty() && opts.Has(shUsePreviousGroup)) return previous.Group;
  return SetupHeader.DefaultGroupName;
}

bool DefaultNoIcons() { return SetupHeader.Options.Has(shAllowNoIcons) && InitNoIcons; }

TComponentDefaults DefaultComponents(const TPreviousValues& previous) {
  TComponentDefaults d;
  d.Checked.assign(EntryLists[seComponent].size(), false);
  const bool use_previous = SetupHeader.Options.Has(shUsePreviousSetupType);
  int previous_type = -1;
  // previous_type stays -1 when the stored type does not exist in this setup, and the first type
  // is then proposed.
  for (std::size_t i = 0; i < EntryLists[seType].size(); ++i)
    if (SameTextAnsi(Type(i).Name, previous.SetupType)) {
      previous_type = static_cast<int>(i);
      break;
    }
  if (!EntryLists[seType].empty())
    d.TypeIndex = previous_type >= 0 && use_previous ? previous_type : 0;

  if (!InitComponents.empty()) {
    // All flags start false, so only components named in InitComponents end up checked, and no
    // type's list is applied.
    SelectComponents(d.Checked, &InitComponents, nullptr);
    if (HasCustomType) d.TypeIndex = FirstCustomType();
  } else if (previous_type >= 0 && use_previous) {
    if (Type(static_cast<std::size_t>(previous_type)).Options.Has(toIsCustom)) {
      // The first type is the base and the stored lists go on top, so a component in neither list,
      // such as one added since the previous installation, takes its state from the first type.
      SelectComponentsFromType(d.Checked, Type(0).Name, false);
      SelectComponents(d.Checked, &previous.SelectedComponents, &previous.DeselectedComponents);
    } else {
      // For a type that is not custom, the type's list decides and the stored component lists are
      // ignored.
      SelectComponentsFromType(d.Checked, Type(static_cast<std::size_t>(previous_type)).Name,
                               false);
    }
  } else if (!EntryLists[seType].empty()) {
    SelectComponentsFromType(d.Checked, Type(0).Name, false);
  }
  return d;
}

std::vector<std::string> CheckedComponentNames(const std::vector<bool>& checked) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < checked.size(); ++i)
    if (checked[i]) names.push_back(Component(i).Name);
  return names;
}

void SetTaskControlChecked(std::vector<TTaskControlDefault>& controls, std::size_t index,
                           bool checked) {
  TTaskControlDefault& c = controls[index];
  c.Checked = checked;
  // Unchecking a radio button selects no other, so a group may be left with none checked.
  if (!c.Radio || !checked) return;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (i != index && controls[i].Radio && controls[i].Group == c.Group)
      controls[i].Checked = false;
}

std::vector<TTaskControlDefault> DefaultTaskControls(
    const std::vector<std::string>& selected_components, const TPreviousValues& previous) {
  std::vector<TTaskControlDefault> controls;
  // Needed up front because last_group also starts empty: tasks without a group description at the
  // head of the list do not trigger the recount below.
  bool radio_group = IsRadioGroup("", selected_components);
  std::string last_group;
  for (std::size_t i = 0; i < EntryLists[seTask].size(); ++i) {
    const TTaskEntryRec& t = Task(i);
    if (!TaskApplies(t, selected_components)) continue;
    if (t.GroupDescription != last_group) {
      radio_group = IsRadioGroup(t.GroupDescription, selected_components);
      last_group = t.GroupDescription;
    }
    TTaskControlDefault c;
    c.TaskIndex = i;
    c.Radio = radio_group && t.Options.Has(taExclusive);
    c.Group = t.GroupDescription;
    controls.push_back(c);
    // The control is added first because the call works on the list. Of several exclusive tasks
    // checked by default in a radio group the last wins: A is checked, then B checks itself and
    // clears A.
    SetTaskControlChecked(controls, controls.size() - 1, !t.Options.Has(taUnchecked));
  }
  // This waits until all controls exist, so that checking a radio button can clear later ones too.
  // A task in neither stored list keeps its default unless another radio button of its group gets
  // checked.
  if (SetupHeader.Options.Has(shUsePreviousTasks)) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const TTaskEntryRec& t = Task(controls[i].TaskIndex);
      // A taCheckedOnce task that was selected last time comes up unchecked now.
      if (InNames(t.Name, previous.SelectedTasks))
        SetTaskControlChecked(controls, i, !t.Options.Has(taCheckedOnce));
      else if (InNames(t.Name, previous.DeselectedTasks))
        SetTaskControlChecked(controls, i, false);
    }
  }
  return controls;
}

TWizardChoices DefaultWizardChoices() {
  const TPreviousValues previous = ReadPreviousValues();
  TWizardChoices c;
  c.DirValue = DefaultDirValue(previous);
  c.GroupValue = DefaultGroupValue(previous);
  c.NoIcons = DefaultNoIcons();
  const TComponentDefaults components = DefaultComponents(previous);
  if (components.TypeIndex >= 0)
    c.SetupType = Type(static_cast<std::size_t>(components.TypeIndex)).Name;
  c.Components = CheckedComponentNames(components.Checked);
  for (const TTaskControlDefault& t : DefaultTaskControls(c.Components, previous))
    if (t.Checked) c.Tasks.push_back(Task(t.TaskIndex).Name);
  return c;
}

}  // namespace setup
