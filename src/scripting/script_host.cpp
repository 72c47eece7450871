/*
 * Answers the script library's requests to the user interface by passing them to the wizard form,
 * the dialogs, the shell routines and the window registry. The wizard may not exist yet: plain
 * queries then return empty values or false, while script page operations other than the shown
 * test and the close throw EScriptServiceMissing. The input calls also check that somebody can
 * answer before they wait on the page.
 */
#include "scripting/script_host.h"

#include "install/icons.h"
#include "install/register_files.h"
#include "platform/host_process.h"
#include "startup/services.h"
#include "vcl/window_registry.h"
#include "wizard/sel_dir.h"
#include "wizard/wizard_form.h"

namespace setup {

namespace {

// The wizard that holds the script page: before the wizard form exists (a
// script page asked for in InitializeSetup) there is none to show it on.
TWizardForm& ScriptPageWizard() {
  // Callers get a reference and need no null test of their own; the exception leaves through the
  // script call that asked for the page.
  if (!WizardForm)
    throw EScriptServiceMissing(
        "Script error: the wizard's script page (InputQuery, InputDir, ScriptDlgPage...) needs "
        "the wizard, which does not exist yet.");
  return *WizardForm;
}

// Whether anyone can press Next or Back on the script page: a display with
// the wizard shown, or the unattended wizard's answers.
bool ScriptPageCanBeAnswered(TWizardForm& wizard) {
  // Any non-empty value of the variable counts, and it is tested first, so a prepared run can
  // answer even when the wizard is hidden.
  if (!platform::HostEnvironmentVariable("KOVO_WIZARD").empty()) return true;
  return wizard.isVisible() && Services().Windows.CanAskTheUser();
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
  // Null covers two cases, no wizard and no selected type, and both give an empty name.
  const TTypeEntryRec* type = WizardForm ? WizardForm->SelectedSetupType() : nullptr;
  return type ? type->Name : std::string();
}
std::vector<std::string> TBuiltInScriptHost::WizardSelectedComponents(bool descriptions) {
  return WizardForm ? WizardForm->GetSelectedComponents(descriptions) : std::vector<std::string>{};
}
std::vector<std::string> TBuiltInScriptHost::WizardSelectedTasks(bool descriptions) {
  return WizardForm ? WizardForm->GetSelectedTasks(descriptions) : std::vector<std::string>{};
}

// False without a wizard, which lets callers use it as a guard before closing without risking the
// exception.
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
// Nobody to answer (a very silent run, no display): the question is answered
// with Back at once, as the other unattended dialogs answer, and said so.
bool TBuiltInScriptHost::ScriptPageInputQuery(const std::string& prompt, std::string& value) {
  // The wizard is fetched first, so a call before it exists throws even in an unattended run
  // instead of being answered with Back.
  TWizardForm& wizard = ScriptPageWizard();
  if (!ScriptPageCanBeAnswered(wizard)) {
    ReportUnattendedAnswer("InputQuery", prompt, "Back");
    return false;
  }
  return wizard.InputQuery(prompt, value);
}
bool TBuiltInScriptHost::ScriptPageInputDir(std::string& value) {
  TWizardForm& wizard = ScriptPageWizard();
  if (!ScriptPageCanBeAnswered(wizard)) {
    // InputDir has no prompt, so the report carries the proposed folder. `value` stays unchanged,
    // and the caller writes the same text back.
    ReportUnattendedAnswer("InputDir", value, "Back");
    return false;
  }
  return wizard.InputDir(value);
}
void TBuiltInScriptHost::ScriptPageClose(bool full_restore) {
  // Closing tolerates a missing wizard, unlike the other page operations, so cleanup after a
  // script call can't raise a new error.
  if (WizardForm) WizardForm->ScriptDlgPageClose(full_restore);
}

bool TBuiltInScriptHost::BrowseForFolder(const std::string& prompt, std::string& directory) {
  // The `setup::` prefix is needed: inside the class the plain name finds this method and hides
  // the free function. WizardForm is passed on even when it is null.
  return setup::BrowseForFolder(prompt, directory, WizardForm);
}
bool TBuiltInScriptHost::CreateShellLink(const TScriptShellLink& l) {
  return setup::CreateShellLink(l.Filename, l.Description, l.ShortcutTo, l.Parameters, l.WorkingDir,
                                l.IconFilename, l.IconIndex, l.ShowCmd);
}
void TBuiltInScriptHost::RegisterTypeLibrary(const std::string& filename) {
  setup::RegisterTypeLibrary(filename);
}

std::int32_t TBuiltInScriptHost::FindWindowByClassName(const std::string& class_name) {
  // The null argument leaves the window name out of the search; the next method does the reverse
  // with the class name.
  return vcl::FindWindow(&class_name, nullptr);
}
std::int32_t TBuiltInScriptHost::FindWindowByWindowName(const std::string& window_name) {
  return vcl::FindWindow(nullptr, &window_name);
}
std::int32_t TBuiltInScriptHost::SendMessage(std::int32_t wnd, std::int32_t msg,
                                             std::int32_t wparam, std::int32_t lparam) {
  // The script's message number is signed; the cast keeps its 32 bits, so numbers with the top bit
  // set arrive intact.
  return vcl::SendMessage(wnd, static_cast<std::uint32_t>(msg), wparam, lparam);
}
bool TBuiltInScriptHost::PostMessage(std::int32_t wnd, std::int32_t msg, std::int32_t wparam,
                                     std::int32_t lparam) {
  return vcl::PostMessage(wnd, static_cast<std::uint32_t>(msg), wparam, lparam);
}

}  // namespace setup
