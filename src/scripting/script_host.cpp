#include "scripting/script_host.h"

#include "install/icons.h"
#include "install/register_files.h"
#include "wizard/sel_dir.h"
#include "wizard/wizard_form.h"

namespace setup {

namespace {

// The wizard that holds the script page: before the wizard form exists (a
// script page asked for in InitializeSetup) there is none to show it on.
TWizardForm& ScriptPageWizard() {
  if (!WizardForm)
    throw EScriptServiceMissing(
        "Script error: the wizard's script page (InputQuery, InputDir, ScriptDlgPage...) needs "
        "the wizard, which does not exist yet.");
  return *WizardForm;
}

}  // namespace

bool TBuiltInScriptHost::WizardExists() { return WizardForm != nullptr; }
std::string TBuiltInScriptHost::WizardDirValue() {
  return WizardForm ? WizardForm->DirEdit->Text() : std::string();
}
std::string TBuiltInScriptHost::WizardGroupValue() {
  return WizardForm ? WizardForm->GroupEdit->Text() : std::string();
}
bool TBuiltInScriptHost::WizardNoIcons() {
  return WizardForm && WizardForm->NoIconsCheck->Checked();
}
std::string TBuiltInScriptHost::WizardSetupType() {
  const TTypeEntryRec* type = WizardForm ? WizardForm->SelectedSetupType() : nullptr;
  return type ? type->Name : std::string();
}
std::vector<std::string> TBuiltInScriptHost::WizardSelectedComponents(bool descriptions) {
  return WizardForm ? WizardForm->GetSelectedComponents(descriptions) : std::vector<std::string>{};
}
std::vector<std::string> TBuiltInScriptHost::WizardSelectedTasks(bool descriptions) {
  return WizardForm ? WizardForm->GetSelectedTasks(descriptions) : std::vector<std::string>{};
}

bool TBuiltInScriptHost::ScriptPageShown() {
  return WizardForm && WizardForm->ScriptDlgPageOpened();
}
void TBuiltInScriptHost::ScriptPageOpen() { ScriptPageWizard().ScriptDlgPageOpen(); }
void TBuiltInScriptHost::ScriptPageSetCaption(const std::string& caption) {
  ScriptPageWizard().ScriptDlgPageSetCaption(caption);
}
void TBuiltInScriptHost::ScriptPageSetSubCaption(const std::string& sub_caption) {
  ScriptPageWizard().ScriptDlgPageSetSubCaption(sub_caption);
}
bool TBuiltInScriptHost::ScriptPageInputQuery(const std::string& prompt, std::string& value) {
  return ScriptPageWizard().InputQuery(prompt, value);
}
bool TBuiltInScriptHost::ScriptPageInputDir(std::string& value) {
  return ScriptPageWizard().InputDir(value);
}
void TBuiltInScriptHost::ScriptPageClose(bool full_restore) {
  if (WizardForm) WizardForm->ScriptDlgPageClose(full_restore);
}

bool TBuiltInScriptHost::BrowseForFolder(const std::string& prompt, std::string& directory) {
  return setup::BrowseForFolder(prompt, directory, WizardForm);
}
bool TBuiltInScriptHost::CreateShellLink(const TScriptShellLink& l) {
  return setup::CreateShellLink(l.Filename, l.Description, l.ShortcutTo, l.Parameters, l.WorkingDir,
                                l.IconFilename, l.IconIndex, l.ShowCmd);
}
void TBuiltInScriptHost::RegisterTypeLibrary(const std::string& filename) {
  setup::RegisterTypeLibrary(filename);
}

}  // namespace setup
