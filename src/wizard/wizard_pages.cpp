// The pages of TWizardForm: their texts and defaults, their handlers and the
// checks the Next button asks, the Ready summary and the Finished page.
#include <QApplication>
#include <QThread>
#include <algorithm>

#include "install/dde_client.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/crc32.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "startup/wizard_checks.h"
#include "wizard/beveled_label.h"
#include "wizard/group_radio_button.h"
#include "wizard/new_check_list_box.h"
#include "wizard/new_fctrl.h"
#include "wizard/rich_edit_viewer.h"
#include "wizard/wizard_form.h"

namespace setup {

namespace {

// Turns the setup's entry lists and header options into what the wizard pages show, and turns what
// the user picks back into names, checks and a summary. The Init methods fill the controls, the
// change and click handlers keep linked controls in step, and the Validate methods return false
// after telling or asking the user. The component checks are the central state: disk space, the
// selected type and the task controls follow from them. Rows of TypesCombo and ComponentsList have
// the same index as their setup entries, so neither may be sorted or filtered. BuildReadyMemo
// reads the controls last, after the tasks were built.
std::string EWT(TSetupMessageID id) { return ExpandWizardText(SetupMessages[id], MinimumSpace); }

// `i` is both the entry index and the row in ComponentsList; callers keep it below the number of
// entries.
const TComponentEntryRec& Component(std::size_t i) {
  return EntryAt<TComponentEntryRec>(seComponent, i);
}
const TTypeEntryRec& Type(std::size_t i) { return EntryAt<TTypeEntryRec>(seType, i); }
const TTaskEntryRec& Task(std::size_t i) { return EntryAt<TTaskEntryRec>(seTask, i); }

bool InNames(const std::string& name, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (SameTextAnsi(n, name)) return true;
  return false;
}

// A single "&" goes, "&&" becomes "&".
std::string RemoveAmpersands(const std::string& s) {
  std::string out;
  // A lone "&" at the very end has nothing to mark and stays. "&Create" gives "Create", "A && B"
  // gives "A & B", and "A&" is unchanged.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i + 1 == s.size() || s[i] != '&' || s[i + 1] == '&') {
      out += s[i];
      // Steps over the second half of "&&", which would otherwise be looked at again as a new
      // ampersand.
      if (s[i] == '&') ++i;
    }
  return out;
}

// The size texts of the component list: one unit for all, rounded up.
std::string SizeText(std::int32_t size, bool megabytes) {
  const std::string figure = ExpandWizardText(megabytes ? "[mb]" : "[kb]", size);
  return FmtSetupMessage1(megabytes ? msgComponentSize2 : msgComponentSize1, figure);
}

// Layout distances are written for 96 pixels per inch. At 120 pixels per inch, for instance, 20
// would become 20 * 120 / 96 = 25.
int Scaled(int pixels) { return vcl::MulDiv(pixels, vcl::kPixelsPerInch, 96); }

}  // namespace

std::int32_t ComponentsDiskSpace = 0;

// Sets texts first and then moves controls, because the two auto-sized labels only know their
// height once they have a caption. Pages not assigned a description here keep an empty one.
void TWizardForm::InitPageTexts() {
  WelcomeLabel1->SetCaption(EWT(msgWelcomeLabel1) + "\r\n");
  WelcomeLabel2->SetCaption(EWT(msgWelcomeLabel2) + "\r\n\r\n" + SetupMessages[msgClickNextModern]);
  {
    // WelcomeLabel1 takes the height its text needs; WelcomeLabel2 starts
    // right below it and keeps its bottom edge.
    const int width = WelcomeLabel1->Width(),
              old_bottom = WelcomeLabel1->Top() + WelcomeLabel1->Height();
    WelcomeLabel1->SetAutoSize(true);
    // Auto-sizing may change the width too, so the designed width is put back to make the text
    // wrap within it before the height is measured.
    WelcomeLabel1->SetWidth(width);
    const int delta = WelcomeLabel1->Top() + WelcomeLabel1->Height() - old_bottom;
    // Top and height change by opposite amounts. If the first label grows from 28 to 54 pixels,
    // delta is 26: the second label starts 26 lower and is 26 shorter, so its bottom edge stays
    // put.
    WelcomeLabel2->SetBounds(WelcomeLabel2->Left(), WelcomeLabel2->Top() + delta,
                             WelcomeLabel2->Width(), WelcomeLabel2->Height() - delta);
  }
  page_descriptions_[wpPassword] = SetupMessages[msgPasswordLabel1];
  PasswordLabel->SetCaption(SetupMessages[msgPasswordLabel2]);
  PasswordEditLabel->SetCaption(SetupMessages[msgPasswordEditLabel]);
  for (vcl::TLabel* l : {PasswordClickLabel, SelectDirClickLabel, SelectComponentsClickLabel,
                         SelectProgramGroupClickLabel, SelectTasksClickLabel})
    l->SetCaption(SetupMessages[msgClickNextModern]);
  page_descriptions_[wpLicense] = SetupMessages[msgLicenseLabel];
  LicenseLabel1->SetCaption(EWT(msgLicenseLabel1));
  LicenseLabel2->SetCaption(EWT(msgLicenseLabel2));
  page_descriptions_[wpInfoBefore] = SetupMessages[msgInfoBeforeLabel];
  InfoBeforeClickLabel->SetCaption(SetupMessages[msgInfoBeforeClickLabel]);
  page_descriptions_[wpSelectDir] = ExpandWizardText(
      FmtSetupMessage1(msgSelectFolderLabel,
                       SetupMessages[IsWin4OrLater ? msgDirectoryNew : msgDirectoryOld]),
      MinimumSpace);
  DiskSpaceLabel->SetCaption(EWT(msgDiskSpaceMBLabel));
  page_descriptions_[wpInfoAfter] = SetupMessages[msgInfoAfterLabel];
  InfoAfterClickLabel->SetCaption(SetupMessages[msgInfoAfterClickLabel]);
  BeveledLabel->SetCaption(" " + SetupMessages[msgBeveledLabel]);

  page_descriptions_[wpSelectComponents] = EWT(msgSelectComponentsLabel);
  page_descriptions_[wpSelectProgramGroup] = SetupMessages[msgIconsLabel2];
  page_descriptions_[wpSelectTasks] = EWT(msgSelectTasksLabel);
  page_descriptions_[wpReady] = EWT(msgReadyLabel1);
  page_descriptions_[wpInstalling] = EWT(msgInstallingLabel);
  NoIconsCheck->SetCaption(
      SetupMessages[HasIconsWithTasks ? msgNoProgramGroupCheck2 : msgNoIconsCheck]);

  const auto& opts = SetupHeader.Options;
  // True when at least one page lets the user decide something; the Ready page then gets the other
  // wording of its label.
  const bool choices = !opts.Has(shDisableDirPage) || HasComponents ||
                       !opts.Has(shDisableProgramGroupPage) || HasTasks;
  ReadyLabel->SetCaption(SetupMessages[choices ? msgReadyLabel2a : msgReadyLabel2b]);
  {
    const int old_height = ReadyLabel->Height(), width = ReadyLabel->Width();
    ReadyLabel->SetAutoSize(true);
    ReadyLabel->SetWidth(width);
    // The same exchange as on the Welcome page: what the label gains in height the memo loses, and
    // its bottom edge does not move.
    const int gained = ReadyLabel->Height() - old_height;
    ReadyMemo->SetBounds(ReadyMemo->Left(), ReadyMemo->Top() + gained, ReadyMemo->Width(),
                         ReadyMemo->Height() - gained);
  }
  ReadyMemo->SetVisible(!opts.Has(shDisableReadyMemo));

  // An empty license text leaves the memo untouched; the same goes for the information text below.
  if (!SetupHeader.LicenseText.empty()) {
    LicenseMemo->SetUseRichEdit(true);
    LicenseMemo->SetRTFText(SetupHeader.LicenseText);
  }
  if (!SetupHeader.InfoBeforeText.empty()) {
    InfoBeforeMemo->SetUseRichEdit(true);
    InfoBeforeMemo->SetRTFText(SetupHeader.InfoBeforeText);
  }
}

// ---------------------------------------------------------------- password

bool TWizardForm::ValidatePassword() {
  // Two sources can accept the password: the checksum stored in the header, and the script, which
  // is asked only when the checksum did not match. Without the shPassword option the checksum is
  // not considered at all.
  const std::string password = PasswordEdit->Text();
  bool correct = SetupHeader.Options.Has(shPassword) &&
                 GetCRC32(password.data(), password.size()) == SetupHeader.PasswordCRC;
  if (!correct && HasCode) correct = Services().Script.CheckPassword(password);
  if (correct) {
    // Cleared only on success, so a rejected attempt leaves the password still required.
    NeedPassword = false;
    return true;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Every wrong attempt costs three quarters of a second. The sleep runs on the calling thread, so
  // the window does not react meanwhile; the wait cursor shows that.
  QThread::msleep(750);
  QApplication::restoreOverrideCursor();
  MsgBox(SetupMessages[msgIncorrectPassword], "", mbError, platform::MB_OK);
  PasswordEdit->SetText("");
  PasswordEdit->SetFocus();
  return false;
}

// --------------------------------------------------------------- directory

bool TWizardForm::TrySetDirList(const std::string& dir) {
  // DirList is moved only to folders that exist. The result lets callers fall back to another
  // folder while the list stays where it was.
  if (!DirExists(dir)) return false;
  DirList->SetDirectory(dir);
  return true;
}

// Chooses the starting folder in order of rising priority: the default name, the previous
// installation's folder, then the one from the command line. DirEdit may name a folder that does
// not exist yet, whereas DirList shows the nearest existing one.
void TWizardForm::InitDirectoryPage() {
  const auto& opts = SetupHeader.Options;
  // Without an application folder the edit still gets a valid path, since ValidateComponents takes
  // the drive letter from it. DirList and its handler are left alone.
  if (!opts.Has(shCreateAppDir)) {
    DirEdit->SetText(WinDir);
    return;
  }
  // Stays empty when the previous folder is not to be reused; ValidateDir compares against it for
  // the ddAuto warning.
  if (opts.Has(shUsePreviousAppDir)) prev_app_dir_ = previous_.AppDir;
  // Gives the list a valid base, the root of the current drive or else of the system drive, in
  // case no folder tried below exists.
  if (!TrySetDirList("\\")) TrySetDirList(SystemDrive + "\\");
  std::string s = opts.Has(shUsePreviousAppDir) ? previous_.AppDir : std::string();
  if (s.empty()) {
    try {
      s = ExpandConst(SetupHeader.DefaultDirName);
    } catch (const std::exception&) {
      // A default that cannot be expanded is shown with its constants as written, so the page can
      // still be built.
      s = SetupHeader.DefaultDirName;
    }
  }
  // When nothing is appended to the chosen folder, the list may stand on the folder itself.
  // Otherwise, or when that folder is absent, it starts at the closest existing parent, as
  // DirListChange would add the last name again.
  if (!(opts.Has(shDisableAppendDir) && TrySetDirList(s))) {
    for (std::string p = s;;) {
      // For "C:\Games\Chess" this tries "C:\Games" and then "C:\". The root is its own parent,
      // which ends the loop; so does anything shorter than three characters, which cannot be a
      // full root.
      const std::string parent = RemoveBackslashUnlessRoot(PathExtractPath(p));
      if (parent.size() < 3 || parent == p) break;
      p = parent;
      if (TrySetDirList(p)) break;
    }
  }
  DirEdit->SetText(s);
  // A folder from the command line counts only if the user could have chosen one, that is, if the
  // page is not disabled.
  if (!InitDir.empty() && !opts.Has(shDisableDirPage)) {
    // First the parent, then the folder itself: if the folder is missing, the list at least stands
    // next to where it will be.
    TrySetDirList(RemoveBackslashUnlessRoot(PathExtractPath(InitDir)));
    TrySetDirList(InitDir);
    DirEdit->SetText(InitDir);
  }
  // Connected last, so that the SetDirectory calls above cannot reach DirListChange through it and
  // replace the text of DirEdit.
  DirList->OnChange = [this] { DirListChange(); };
}

// Rebuilds the whole path from the list's folder, discarding what was typed. With a default name
// ending in "Chess", picking "D:\Games" gives "D:\Games\Chess"; with shDisableAppendDir it gives
// just "D:\Games".
void TWizardForm::DirListChange() {
  if (SetupHeader.Options.Has(shDisableAppendDir)) {
    DirEdit->SetText(DirList->Directory());
    return;
  }
  std::string name;
  try {
    name = PathExtractName(RemoveBackslash(ExpandConst(SetupHeader.DefaultDirName)));
  } catch (const std::exception&) {
    name = PathExtractName(SetupHeader.DefaultDirName);
  }
  DirEdit->SetText(AddBackslash(DirList->Directory()) + name);
}

bool TWizardForm::ConfirmDiskSpace(std::int64_t needed, std::uint32_t free_bytes) {
  // A negative need counts as zero; cast directly to unsigned it would become a huge number and
  // the question would appear on any drive.
  if (free_bytes >= static_cast<std::uint64_t>(std::max<std::int64_t>(needed, 0))) return true;
  // Both figures are whole kilobytes, rounded down: 1500000 bytes needed and 1000000 free are
  // shown as 1464 and 976.
  const std::string text =
      FmtMessage(SetupMessages[msgDiskSpaceWarning],
                 {std::to_string(needed / 1024), std::to_string(free_bytes / 1024)});
  // The second button, No, is the default, so pressing Enter without reading does not go on with
  // too little space.
  return MsgBox(text, SetupMessages[msgDiskSpaceWarningTitle], mbConfirmation,
                platform::MB_YESNO | platform::MB_DEFBUTTON2) == platform::IDYES;
}

// Checks run from hard to soft: an unusable name is an error, while low space and an existing or
// missing folder are questions the user can answer with Yes.
bool TWizardForm::ValidateDir() {
  std::string s = DirEdit->Text();
  std::string error;
  std::uint32_t free_bytes = 0;
  const bool ok = CheckDirName(s, error, free_bytes);
  // CheckDirName may change its argument, so the text is written back before the result is looked
  // at; the user then sees the name that was judged, even when it was refused.
  DirEdit->SetText(s);
  if (!ok) {
    MsgBox(error, "", mbError, platform::MB_OK);
    return false;
  }
  // Only the setup's basic need is compared here; ValidateComponents repeats the question with the
  // need of the chosen components.
  if (!ConfirmDiskSpace(MinimumSpace, free_bytes)) return false;
  const auto warning = SetupHeader.DirExistsWarning;
  // ddYes asks about every existing folder. ddAuto keeps quiet when the folder is the one of the
  // previous installation, because installing over it is expected.
  if ((warning == ddYes || (warning == ddAuto && s != prev_app_dir_)) && DirExists(s) &&
      MsgBox(FmtSetupMessage1(msgDirExists, s), SetupMessages[msgDirExistsTitle], mbConfirmation,
             platform::MB_YESNO) != platform::IDYES)
    return false;
  if (SetupHeader.Options.Has(shEnableDirDoesntExistWarning) && !DirExists(s) &&
      MsgBox(FmtSetupMessage1(msgDirDoesntExist, s), SetupMessages[msgDirDoesntExistTitle],
             mbConfirmation, platform::MB_YESNO) != platform::IDYES)
    return false;
  return true;
}

// -------------------------------------------------- types and components

const TTypeEntryRec* TWizardForm::SelectedSetupType() const {
  // The combo index serves directly as entry index, since InitComponentsPage adds every type in
  // order. No selection is -1 and gives null, which callers must handle.
  const int i = TypesCombo->ItemIndex();
  if (i < 0 || static_cast<std::size_t>(i) >= EntryLists[seType].size()) return nullptr;
  return &Type(static_cast<std::size_t>(i));
}

// The result follows the order of the entries, not of the clicks. ComponentsListClickCheck relies
// on this when it compares two selections as plain lists.
std::vector<std::string> TWizardForm::GetSelectedComponents(bool descriptions) const {
  std::vector<std::string> list;
  for (int i = 0; i < ComponentsList->Count(); ++i)
    if (ComponentsList->Checked(i)) {
      const TComponentEntryRec& c = Component(static_cast<std::size_t>(i));
      list.push_back(descriptions ? c.Description : c.Name);
    }
  return list;
}

std::vector<bool> TWizardForm::ComponentChecks() const {
  std::vector<bool> checked;
  for (int i = 0; i < ComponentsList->Count(); ++i) checked.push_back(ComponentsList->Checked(i));
  return checked;
}

void TWizardForm::SetComponentChecks(const std::vector<bool>& checked) {
  // `checked` holds one value per row; it must not be longer than the list.
  for (std::size_t i = 0; i < checked.size(); ++i)
    ComponentsList->SetChecked(static_cast<int>(i), checked[i]);
}

void TWizardForm::SetComponentsVisible(bool visible) {
  ComponentsList->SetVisible(visible);
  ComponentsDiskSpaceLabel->SetVisible(visible);
}

// Remembers a type together with the components it stands for. Call it after the checks have been
// set, or the pair will not belong together.
void TWizardForm::StoreTypeSnapshot() {
  type_snapshot_index_ = TypesCombo->ItemIndex();
  type_components_snapshot_ = GetSelectedComponents(false);
}

void TWizardForm::InitComponentsPage() {
  for (const auto& e : EntryLists[seType])
    TypesCombo->AddItem(static_cast<const TTypeEntryRec&>(*e).Description);
  // The largest size must be known before any size text is written, because it decides the unit of
  // all rows: at 1048576 bytes or more every row is in megabytes, one byte less and every row is
  // in kilobytes.
  std::int32_t max_size = 0;
  for (std::size_t i = 0; i < EntryLists[seComponent].size(); ++i) {
    const TComponentEntryRec& c = Component(i);
    max_size = std::max(max_size, c.Size);
    ComponentsList->AddItem(c.Description);
    // Fixed components can be seen but not clicked; their checks change only through the code.
    ComponentsList->SetItemEnabled(static_cast<int>(i), !c.Options.Has(coFixed));
  }
  ComponentsList->SetFlat(SetupHeader.Options.Has(shFlatComponentsList));
  if (SetupHeader.Options.Has(shShowComponentSizes))
    for (std::size_t i = 0; i < EntryLists[seComponent].size(); ++i)
      ComponentsList->SetItemSubItem(static_cast<int>(i),
                                     SizeText(Component(i).Size, max_size >= 1048576));

  const TComponentDefaults defaults = DefaultComponents(previous_);
  // Type and checks must be in place before the lines below, which compute the space, the
  // visibility and the snapshot from them.
  TypesCombo->SetItemIndex(defaults.TypeIndex);
  SetComponentChecks(defaults.Checked);
  UpdateComponentsDiskSpace();
  const TTypeEntryRec* type = SelectedSetupType();
  // The list is of use only where a custom type exists. It then shows while that type is selected,
  // or permanently with shAlwaysShowComponentsList.
  SetComponentsVisible(HasCustomType && ((type && type->Options.Has(toIsCustom)) ||
                                         SetupHeader.Options.Has(shAlwaysShowComponentsList)));
  if (HasCustomType) StoreTypeSnapshot();
}

void TWizardForm::TypesComboChange() {
  const TTypeEntryRec* type = SelectedSetupType();
  if (!type) return;
  // Starts from the present checks rather than from an empty set, so SelectComponentsFromType can
  // treat a custom type differently from a normal one by its last argument.
  std::vector<bool> checked = ComponentChecks();
  SelectComponentsFromType(checked, type->Name, type->Options.Has(toIsCustom));
  SetComponentChecks(checked);
  if (HasCustomType) {
    // Taken after the new checks are applied, so that ComponentsListClickCheck can find the way
    // back to this type.
    StoreTypeSnapshot();
    if (!SetupHeader.Options.Has(shAlwaysShowComponentsList))
      SetComponentsVisible(type->Options.Has(toIsCustom));
  }
  UpdateComponentsDiskSpace();
  // The task controls depend on the selected components. They are only marked as outdated here;
  // BuildTaskControls makes new ones.
  tasks_need_rebuild_ = true;
}

// Keeps the type in line with the checks. Say the type covers "a" and "b": unchecking "b" differs
// from the snapshot and selects the first custom type. The snapshot is not renewed here, so
// checking "b" again matches it and brings the original type back.
void TWizardForm::ComponentsListClickCheck() {
  if (GetSelectedComponents(false) == type_components_snapshot_) {
    TypesCombo->SetItemIndex(type_snapshot_index_);
  } else if (const int custom = FirstCustomType(); custom >= 0) {
    TypesCombo->SetItemIndex(custom);
    std::vector<bool> checked = ComponentChecks();
    // The custom type may have its own say about the components, so it is applied to the user's
    // checks just as TypesComboChange does for such a type.
    SelectComponentsFromType(checked, Type(static_cast<std::size_t>(custom)).Name, true);
    SetComponentChecks(checked);
  }
  UpdateComponentsDiskSpace();
  tasks_need_rebuild_ = true;
}

// Adds up the header's extra space, the files of the current selection and the extra space of each
// checked component. With 1000 extra bytes, a 5000-byte file for all and a 2000-byte file of an
// unchecked component, the result is 6000.
void TWizardForm::UpdateComponentsDiskSpace() {
  const std::vector<std::string> selected = GetSelectedComponents(false);
  std::uint32_t space = static_cast<std::uint32_t>(SetupHeader.ExtraDiskSpaceRequired);
  for (const auto& e : EntryLists[seFile]) {
    const auto& f = static_cast<const TFileEntryRec&>(*e);
    // A file that names no component belongs to every selection; one that names several counts as
    // soon as one of them is selected.
    if (!f.Components.empty() && !ListContainsAny(f.Components, selected)) continue;
    // A negative location means the file is not among the setup's stored files, so its size comes
    // from the entry itself. A location past the end of the list adds nothing.
    if (f.LocationEntry < 0)
      space += static_cast<std::uint32_t>(f.ExternalSize);
    else if (static_cast<std::size_t>(f.LocationEntry) < EntryLists[seFileLocation].size())
      space += static_cast<std::uint32_t>(
          EntryAt<TFileLocationRec>(seFileLocation, static_cast<std::size_t>(f.LocationEntry))
              .OriginalSize);
  }
  for (int i = 0; i < ComponentsList->Count(); ++i)
    if (ComponentsList->Checked(i))
      space +=
          static_cast<std::uint32_t>(Component(static_cast<std::size_t>(i)).ExtraDiskSpaceRequired);
  ComponentsDiskSpace = static_cast<std::int32_t>(space);
  ComponentsDiskSpaceLabel->SetCaption(
      ExpandWizardText(SetupMessages[msgComponentsDiskSpaceMBLabel], ComponentsDiskSpace));
}

bool TWizardForm::ValidateComponents() {
  const std::string dir = DirEdit->Text();
  std::uint32_t free_bytes = 0;
  // Free space is asked for the root of the drive the path begins with, "C:\" for "C:\Games". If
  // the path is empty or the space cannot be read, the question is skipped.
  if (!dir.empty() && GetSpaceOnDrive(std::string(1, dir[0]) + ":\\", free_bytes) &&
      !ConfirmDiskSpace(ComponentsDiskSpace, free_bytes))
    return false;
  if (!previous_.SelectedComponents.empty()) {
    std::string names;
    for (int i = 0; i < ComponentsList->Count(); ++i) {
      const TComponentEntryRec& c = Component(static_cast<std::size_t>(i));
      // Collects components that were installed before and are now unchecked, unless an entry opts
      // out with coDisableNoUninstallWarning. One question then covers them all.
      if (ComponentsList->Checked(i) || c.Options.Has(coDisableNoUninstallWarning) ||
          !InNames(c.Name, previous_.SelectedComponents))
        continue;
      if (!names.empty()) names += '\r';
      names += c.Description;
    }
    if (!names.empty() && MsgBox(FmtSetupMessage1(msgNoUninstallWarning, names),
                                 SetupMessages[msgNoUninstallWarningTitle], mbConfirmation,
                                 platform::MB_YESNO) != platform::IDYES)
      return false;
  }
  return true;
}

// ----------------------------------------------------------- program group

void TWizardForm::InitGroupPage() {
  // FillGroupList ends by looking up this text in the list, so the edit needs its value first.
  GroupEdit->SetText(DefaultGroupValue(previous_));
  NoIconsCheck->SetVisible(SetupHeader.Options.Has(shAllowNoIcons));
  if (DefaultNoIcons()) NoIconsCheck->SetChecked(true);
  // Called directly so that the edit and the list match the check box in either state, also when
  // the box was not touched above.
  NoIconsCheckClick();
}

namespace {

// The old shell's groups: Program Manager's "GROUPS" item, one group a line.
std::vector<std::string> ProgramManagerGroups() {
  TDDE& dde = DDE();
  // The handles live outside the try block so that whatever was obtained before a failure can
  // still be given back below.
  platform::HSZ service = nullptr, item = nullptr;
  platform::HCONV conv = nullptr;
  platform::HDDEDATA handle = nullptr;
  std::vector<std::string> groups;
  try {
    service = dde.CreateStringHandle("PROGMAN");
    item = dde.CreateStringHandle("GROUPS");
    // The same string serves as service and as topic of the conversation.
    conv = dde.Connect(service, service);
    const platform::BYTE* data = nullptr;
    platform::DWORD size = 0;
    dde.DdeRequestData(conv, item, platform::CF_TEXT, handle, data, size);
    // Copies the bytes, so the names no longer depend on the DDE data released below. The text can
    // carry NUL characters, which are removed name by name.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string name = text.substr(start, end - start);
      name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
      if (!name.empty()) groups.push_back(name);
      // Every CR or LF ends a piece, so "\r\n" leaves an empty one between them, which is dropped:
      // "Main\r\nGames\r\n" gives "Main" and "Games".
      start = end + 1;
    }
  } catch (const std::exception&) {
    // No Program Manager: the list shows what was read, as the page expects.
  }
  try {
    // The data is released before the conversation it came from is closed, and the strings go
    // last. An error here is swallowed, so the groups already read are still returned.
    if (handle) dde.ReleaseData(handle);
    dde.Disconnect(conv);
    dde.FreeStringHandle(item);
    dde.FreeStringHandle(service);
  } catch (const std::exception&) {
  }
  return groups;
}

}  // namespace

void TWizardForm::FillGroupList() {
  if (!IsWin4OrLater) {
    for (const std::string& g : ProgramManagerGroups()) GroupList->AddItem(g);
    GroupEditChange();
    return;
  }
  try {
    // Removing and then adding the backslash leaves exactly one before the "*", whether or not the
    // expanded folder ended in one.
    const std::string pattern = AddBackslash(RemoveBackslash(ExpandConst("{group}"))) + "*";
    platform::WIN32_FIND_DATAA data;
    const platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
    if (h != platform::INVALID_HANDLE_VALUE) {
      // FindFirstFileA has already delivered the first entry, so it is handled before the next one
      // is asked for. Only real subfolders are groups; the entries "." and ".." are not.
      do {
        const std::string name = data.cFileName;
        if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) && name != "." &&
            name != "..")
          GroupList->AddItem(name);
      } while (platform::FindNextFileA(h, &data));
      platform::FindClose(h);
    }
  } catch (const std::exception&) {
    // No programs folder: the list stays empty, as the page expects.
  }
  // The list was empty until now, so the group already in the edit is looked up here.
  GroupEditChange();
}

// This and GroupListClick change each other's control. The shared flag stops the change made by
// one from starting the other, which could overwrite the text while the user types.
void TWizardForm::GroupEditChange() {
  if (updating_group_) return;
  updating_group_ = true;
  GroupList->SetItemIndex(GroupList->IndexOf(GroupEdit->Text()));
  updating_group_ = false;
}

void TWizardForm::GroupListClick() {
  if (updating_group_ || GroupList->ItemIndex() < 0) return;
  updating_group_ = true;
  GroupEdit->SetText(GroupList->Item(GroupList->ItemIndex()));
  updating_group_ = false;
}

void TWizardForm::NoIconsCheckClick() {
  const bool enabled = !NoIconsCheck->Checked();
  GroupEdit->SetEnabled(enabled);
  GroupEdit->SetColor(enabled ? vcl::clWindow : vcl::clBtnFace);
  GroupList->SetEnabled(enabled);
  GroupList->SetColor(enabled ? vcl::clWindow : vcl::clBtnFace);
  // Only the highlight goes; the text of GroupEdit stays and is there again when the box is
  // unchecked.
  if (!enabled) GroupList->SetItemIndex(-1);
}

bool TWizardForm::ValidateGroup() {
  // Without icons the group name is not used, so even an invalid one must not hold the user up.
  if (NoIconsCheck->Checked()) return true;
  std::string s = GroupEdit->Text();
  std::string error;
  const bool ok = CheckGroupName(s, error);
  GroupEdit->SetText(s);
  if (!ok) MsgBox(error, "", mbError, platform::MB_OK);
  return ok;
}

// ------------------------------------------------------------------- tasks

const TTaskEntryRec& TWizardForm::TaskOfControl(std::size_t i) const {
  // `i` counts controls, not task entries: tasks without a control are left out of task_controls_,
  // so the stored index leads to the entry. Valid below TaskControlCount.
  return Task(task_controls_[i].TaskIndex);
}

QAbstractButton* TWizardForm::TaskControl(std::size_t i) const { return task_controls_[i].Control; }

bool TWizardForm::TaskControlIsRadio(std::size_t i) const {
  return dynamic_cast<TGroupRadioButton*>(task_controls_[i].Control) != nullptr;
}

bool TWizardForm::TaskControlChecked(std::size_t i) const {
  if (auto* r = dynamic_cast<TGroupRadioButton*>(task_controls_[i].Control)) return r->Checked();
  // The cast holds because BuildTaskControls creates only two kinds of control and the radio kind
  // was ruled out above.
  return static_cast<vcl::TCheckBox*>(task_controls_[i].Control)->Checked();
}

void TWizardForm::SetTaskControlChecked(std::size_t i, bool checked) {
  if (auto* r = dynamic_cast<TGroupRadioButton*>(task_controls_[i].Control))
    r->SetChecked(checked);
  else
    static_cast<vcl::TCheckBox*>(task_controls_[i].Control)->SetChecked(checked);
}

// Deletes the old controls and builds new ones, so pointers obtained from TaskControl become
// invalid. The new checks come from the given components and the previous installation's values,
// not from the controls being deleted.
void TWizardForm::BuildTaskControls(const std::vector<std::string>& selected_components) {
  for (vcl::TLabel* l : task_group_labels_) delete l;
  for (TTaskControl& c : task_controls_) delete c.Control;
  task_group_labels_.clear();
  task_controls_.clear();
  QWidget* page = BaseTaskLabel->parentWidget();
  // The two base controls serve as templates for position, size and font. At 96 pixels per inch a
  // heading at y puts its tasks at y + 20 and y + 44, and the next heading at y + 68.
  int y = BaseTaskLabel->Top();
  std::string last_group;
  const std::vector<TTaskControlDefault> defaults =
      DefaultTaskControls(selected_components, previous_);
  for (const TTaskControlDefault& d : defaults) {
    const TTaskEntryRec& t = Task(d.TaskIndex);
    // A heading appears whenever the group differs from that of the task before. Starting with an
    // empty name, leading tasks without a group get none; a group whose tasks are not adjacent
    // gets its heading again.
    if (t.GroupDescription != last_group) {
      auto* label = new vcl::TLabel(page);
      label->SetAutoSize(false);
      label->SetBounds(BaseTaskLabel->Left(), y, BaseTaskLabel->Width(), BaseTaskLabel->Height());
      label->SetCaption(t.GroupDescription);
      label->show();
      y += Scaled(20);
      task_group_labels_.push_back(label);
      last_group = t.GroupDescription;
    }
    QAbstractButton* control;
    if (d.Radio) {
      auto* r = new TGroupRadioButton(page);
      r->SetCaption(t.Description);
      r->SetGroup(t.GroupDescription);
      control = r;
    } else {
      auto* c = new vcl::TCheckBox(page);
      c->SetCaption(t.Description);
      control = c;
    }
    control->setGeometry(BaseTaskCheckBox->Left(), y, BaseTaskCheckBox->Width(),
                         BaseTaskCheckBox->Height());
    control->setFont(BaseTaskCheckBox->font());
    // Qt keeps a child hidden when it is added to a parent that is already visible, hence the
    // explicit show.
    control->show();
    y += Scaled(24);
    task_controls_.push_back({control, d.TaskIndex});
  }
  // The defaults module applied the radio groups and the previous values.
  for (std::size_t i = 0; i < defaults.size(); ++i) SetTaskControlChecked(i, defaults[i].Checked);
}

std::vector<std::string> TWizardForm::GetSelectedTasks(bool descriptions) const {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < task_controls_.size(); ++i)
    if (TaskControlChecked(i)) {
      const TTaskEntryRec& t = TaskOfControl(i);
      // Descriptions are captions in which "&" marks the shortcut key; in plain text such as the
      // Ready memo that mark must go.
      list.push_back(descriptions ? RemoveAmpersands(t.Description) : t.Name);
    }
  return list;
}

// ------------------------------------------------------------------- ready

void TWizardForm::BuildReadyMemo() {
  if (!ReadyMemo->Visible()) return;
  const std::string indent = "      ";
  std::string text;
  // The break goes before each line except the first, so the text does not end with an empty line.
  auto line = [&](const std::string& s) {
    if (!text.empty()) text += "\r\n";
    text += s;
  };
  bool any = false;
  // Puts an empty line between sections but none before the first, whichever section that turns
  // out to be.
  auto section = [&](TSetupMessageID title) {
    if (any) line("");
    line(SetupMessages[title]);
    any = true;
  };
  if (!SetupHeader.Options.Has(shDisableDirPage)) {
    section(msgReadyMemoDir);
    line(indent + DirEdit->Text());
  }
  if (HasComponents) {
    section(msgReadyMemoType);
    const TTypeEntryRec* type = SelectedSetupType();
    // With no type selected the section keeps its place with an empty entry.
    line(indent + (type ? type->Description : std::string()));
    const std::vector<std::string> components = GetSelectedComponents(true);
    if (!components.empty()) {
      section(msgReadyMemoComponents);
      for (const std::string& c : components) line(indent + c);
    }
  }
  // The group is listed only if it was really the user's to choose and icons are wanted.
  if (HasIcons && !SetupHeader.Options.Has(shDisableProgramGroupPage) && !NoIconsCheck->Checked()) {
    section(msgReadyMemoGroup);
    line(indent + GroupEdit->Text());
  }
  const std::vector<std::string> tasks = GetSelectedTasks(true);
  if (!tasks.empty()) {
    section(msgReadyMemoTasks);
    for (const std::string& t : tasks) line(indent + t);
  }
  ReadyMemo->SetText(text);
  // Brings the beginning of a long summary into view.
  ReadyMemo->moveCursor(QTextCursor::Start);
}

// ---------------------------------------------------------------- finished

void TWizardForm::InitFinishedPage() {
  // Must be stored before the call below, which already uses it; auto-sizing can change the
  // label's own width afterwards.
  finished_label_width_ = FinishedLabel->Width();
  SetFinishedLabelText(
      ExpandWizardText(SetupMessages[HasIcons ? msgFinishedLabel : msgFinishedLabelNoIcons],
                       MinimumSpace) +
      "\r\n\r\n" + SetupMessages[msgClickFinish]);
  YesRadio->SetCaption(SetupMessages[msgYesRadio]);
  NoRadio->SetCaption(SetupMessages[msgNoRadio]);
}

// Can be called again with another text. Auto-sizing is off while width and caption are set, then
// switched on to get the height, and the width is restored once more. The radio buttons move to
// just below the text.
void TWizardForm::SetFinishedLabelText(const std::string& text) {
  FinishedLabel->SetAutoSize(false);
  FinishedLabel->SetWidth(finished_label_width_);
  FinishedLabel->SetCaption(text + "\r\n");
  FinishedLabel->SetAutoSize(true);
  FinishedLabel->SetWidth(finished_label_width_);
  YesRadio->SetTop(FinishedLabel->Top() + FinishedLabel->Height());
  NoRadio->SetTop(YesRadio->Top() + Scaled(24));
}

void TWizardForm::CreateRunCheckBoxes(const std::vector<std::string>& components,
                                      const std::vector<std::string>& tasks) {
  // The boxes start where YesRadio stands, so the final label text has to be set first;
  // SetFinishedLabelText later moves the radio buttons but not these boxes.
  int y = YesRadio->Top();
  QWidget* page = YesRadio->parentWidget();
  for (std::size_t i = 0; i < EntryLists[seRun].size(); ++i) {
    const TRunEntryRec& r = EntryAt<TRunEntryRec>(seRun, i);
    // Run entries not meant for the Finished page, or not fitting the chosen components and tasks,
    // get no box. New boxes are appended to PostInstallRunList without clearing it, so a second
    // call would add a second set.
    if (!r.Options.Has(roPostInstall) || !ShouldProcessRunEntry(&components, &tasks, r)) continue;
    std::string caption = r.Description;
    if (caption.empty())
      caption =
          FmtSetupMessage1(r.Options.Has(roShellExec) ? msgRunEntryShellExec : msgRunEntryExec,
                           PathExtractName(r.Filename));
    auto* box = new vcl::TCheckBox(page);
    box->SetBounds(YesRadio->Left(), y, YesRadio->Width(), YesRadio->Height());
    box->SetCaption(caption);
    box->SetChecked(!r.Options.Has(roUnchecked));
    // Skipped entries make the box number differ from the entry number, so the box carries the
    // latter.
    box->Tag = static_cast<std::intptr_t>(i);
    box->show();
    y += Scaled(24);
    PostInstallRunList.push_back(box);
    if (!first_run_check_box_) first_run_check_box_ = box;
  }
}

}  // namespace setup
