// TWizardForm: the wizard through which the user makes every choice of an
// installation. It walks a fixed sequence of pages (TWizardPage), checks what
// was entered before it moves on, hands over to the installation on its
// Installing page (it is the TInstallProgress the install run writes) and
// ends on its Finished page.
//
// The background window creates it at the start of csWizard, reads the
// choices from its controls when that step ends, and drives it again after
// the installation. It lives until the program ends; Finish hides it. The
// controls carry the names of the form description; the form owns them.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/install_progress.h"
#include "startup/messages.h"
#include "startup/services.h"
#include "startup/setup_records.h"
#include "startup/wizard_defaults.h"
#include "vcl/ext_controls.h"
#include "vcl/list_box.h"
#include "vcl/std_controls.h"
#include "wizard/child_form.h"

class QAbstractButton;

namespace setup {

class TBeveledLabel;
class TNewCheckListBox;
class TNewDirectoryListBox;
class TNewDriveComboBox;
class TNewGauge;
class TNewPathLabel;
class TRichEditViewer;

// The header texts of a page (PageNameLabel).
TSetupMessageID PageNameMessage(TWizardPage page);
// "welcome", "password", ... : the page's name in snapshot files and reports.
const char* PageFileName(TWizardPage page);

class TWizardForm : public TSetupChildForm, public TInstallProgress {
 public:
  static constexpr int kAboutCommand = 9999;

  // Builds the form and every page from the setup data, the previous
  // installation's values and the command line; shows wpWelcome (the form
  // itself stays hidden until shown). `main_form` owns the window.
  explicit TWizardForm(vcl::TForm* main_form);
  ~TWizardForm() override;

  // The controls of the form description.
  vcl::TBevel* Bevel;
  vcl::TNotebook* Notebook1;
  vcl::TPaintBox* PicturePaintBox;
  vcl::TLabel *WelcomeLabel1, *WelcomeLabel2;
  vcl::TPanel* PnlMain;
  vcl::TLabel *PageNameLabel, *PageDescriptionLabel;
  vcl::TPaintBox* SmallPicturePaintBox;
  vcl::TBevel* Bevel1;
  vcl::TNotebook* Notebook2;
  vcl::TLabel *PasswordLabel, *PasswordEditLabel;
  vcl::TEdit* PasswordEdit;
  vcl::TLabel* PasswordClickLabel;
  vcl::TLabel* LicenseLabel1;
  TRichEditViewer* LicenseMemo;
  vcl::TLabel* LicenseLabel2;
  TRichEditViewer* InfoBeforeMemo;
  vcl::TLabel* InfoBeforeClickLabel;
  vcl::TEdit* DirEdit;
  TNewDirectoryListBox* DirList;
  TNewDriveComboBox* DriveList;
  vcl::TLabel *DiskSpaceLabel, *SelectDirClickLabel;
  vcl::TComboBox* TypesCombo;
  TNewCheckListBox* ComponentsList;
  vcl::TLabel *ComponentsDiskSpaceLabel, *SelectComponentsClickLabel;
  vcl::TEdit* GroupEdit;
  vcl::TListBox* GroupList;
  vcl::TCheckBox* NoIconsCheck;
  vcl::TLabel* SelectProgramGroupClickLabel;
  vcl::TLabel* BaseTaskLabel;
  vcl::TCheckBox* BaseTaskCheckBox;
  vcl::TLabel* SelectTasksClickLabel;
  vcl::TLabel* ReadyLabel;
  vcl::TMemo* ReadyMemo;
  vcl::TLabel* StatusLabel;
  TNewPathLabel* FilenameLabel;
  TNewGauge* ProgressGauge;
  TRichEditViewer* InfoAfterMemo;
  vcl::TLabel* InfoAfterClickLabel;
  vcl::TPanel* PnlScriptDlg;
  vcl::TPaintBox* PicturePaintBox2;
  vcl::TLabel* FinishedLabel;
  vcl::TRadioButton *YesRadio, *NoRadio;
  vcl::TButton *BackButton, *NextButton, *CancelButton;
  TBeveledLabel* BeveledLabel;

  TWizardPage CurPage = wpWelcome;
  // The Finished page's check boxes of post-install run entries; each one's
  // Tag is the index of its run entry.
  std::vector<vcl::TCheckBox*> PostInstallRunList;

  // Shows CurPage: notebooks, buttons, captions, focus; then CurPageChanged.
  void UpdatePage();
  // Whether CurPage is skipped (built-in rules, then the script).
  bool ShouldSkipPage();

  // The type of the TypesCombo selection; null when nothing is selected.
  const TTypeEntryRec* SelectedSetupType() const;
  // Names (or descriptions) of the checked components / tasks, in order.
  std::vector<std::string> GetSelectedComponents(bool descriptions) const;
  std::vector<std::string> GetSelectedTasks(bool descriptions) const;
  // The task controls in order, with their task entry and state.
  std::size_t TaskControlCount() const { return task_controls_.size(); }
  const TTaskEntryRec& TaskOfControl(std::size_t i) const;
  bool TaskControlChecked(std::size_t i) const;
  // As a click would: a radio button unchecks the others of its group.
  void SetTaskControlChecked(std::size_t i, bool checked);
  bool TaskControlIsRadio(std::size_t i) const;
  QAbstractButton* TaskControl(std::size_t i) const;

  void BuildReadyMemo();
  void BuildTaskControls(const std::vector<std::string>& selected_components);
  void UpdateComponentsDiskSpace();
  // The Finished page's run check boxes for these choices.
  void CreateRunCheckBoxes(const std::vector<std::string>& components,
                           const std::vector<std::string>& tasks);
  void SetFinishedLabelText(const std::string& text);

  // The buttons and the handlers of the form description.
  void NextButtonClick();
  void BackButtonClick();
  void CancelButtonClick();
  void DirListChange();
  void TypesComboChange();
  void ComponentsListClickCheck();
  void GroupEditChange();
  void GroupListClick();
  void NoIconsCheckClick();
  // SC_MINIMIZE minimises the application; kAboutCommand the About box;
  // other commands take a form's default handling.
  void SystemCommand(int id);
  // WM_SYSCOMMAND is SystemCommand; other messages as any form.
  std::int32_t WndProc(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) override;

  // The page checks of the Next button.
  bool ValidatePassword();
  bool ValidateDir();
  bool ValidateComponents();
  bool ValidateGroup();

  // Called after every UpdatePage while the form is shown: the headless
  // driver and the snapshots listen here.
  std::function<void(TWizardPage)> OnPageShown;
  // Called from ProcessMessages during the installation (the driver's
  // Cancel on the Installing page).
  std::function<void()> OnInstallIdle;
  // Called as InputQuery or InputDir begins to wait for Next or Back: the
  // headless driver answers the script page here.
  std::function<void()> OnScriptPageWait;

  // TInstallProgress: the Installing page's status, file name and gauge.
  void SetStatus(const std::string& text) override;
  void SetFileName(const std::string& filename) override;
  void SetProgressMax(std::int64_t max) override;
  void SetProgress(std::int64_t position) override;
  void ProcessMessages() override;

  // The script page (Notebook2's last page), which script functions borrow:
  // while it is open Back and Next only end the wait of InputQuery and
  // InputDir, so the page flow does not run until ScriptDlgPageClose.
  void ScriptDlgPageOpen();
  bool ScriptDlgPageOpened() const { return script_page_open_; }
  void ScriptDlgPageSetCaption(const std::string& caption);
  void ScriptDlgPageSetSubCaption(const std::string& sub_caption);
  // Asks for a text (a folder, with a folder list and drive box); true when
  // Next ended the wait, and then `value` holds what was typed.
  bool InputQuery(const std::string& prompt, std::string& value);
  bool InputDir(std::string& value);
  // Restores everything (`full_restore`) or only the buttons' handlers.
  void ScriptDlgPageClose(bool full_restore);

  // The previous installation's values the pages started from.
  const TPreviousValues& Previous() const { return previous_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void CreateControls();
  void InitPageTexts();
  void InitDirectoryPage();
  void InitComponentsPage();
  void InitGroupPage();
  void FillGroupList();
  void InitFinishedPage();
  void PaintPicture(vcl::TCanvas& canvas, vcl::TPaintBox& box, bool small);
  void FocusPageControl();
  bool TrySetDirList(const std::string& dir);
  void StoreTypeSnapshot();
  void SetComponentsVisible(bool visible);
  std::vector<bool> ComponentChecks() const;
  void SetComponentChecks(const std::vector<bool>& checked);
  bool ConfirmDiskSpace(std::int64_t needed, std::uint32_t free_bytes);
  void ShowSystemMenu(const QPoint& global_pos);

  void ClearScriptPage();
  bool WaitForScriptDlgButton();

  struct TScriptDlgState {
    int Notebook1Page, Notebook2Page;
    bool BackVisible, NextVisible, CancelVisible, BeveledVisible, NextDefault;
    std::string BackCaption, NextCaption, CancelCaption, PageName, PageDescription;
    vcl::TColor Notebook1Color;
    vcl::TNotifyEvent BackClick, NextClick;
  };
  bool script_page_open_ = false;
  TScriptDlgState script_saved_{};
  bool script_back_clicked_ = false, script_next_clicked_ = false;

  struct TTaskControl {
    QAbstractButton* Control;
    std::size_t TaskIndex;
  };

  TPreviousValues previous_;
  std::string page_descriptions_[wpFinished + 1];
  bool tasks_need_rebuild_ = false;
  vcl::TCheckBox* first_run_check_box_ = nullptr;
  std::vector<vcl::TLabel*> task_group_labels_;
  std::vector<TTaskControl> task_controls_;
  std::string prev_app_dir_;
  std::vector<std::string> type_components_snapshot_;
  int type_snapshot_index_ = -1;
  int finished_label_width_ = 0;
  vcl::TBitmap wizard_image_, wizard_small_image_;
  std::int64_t progress_max_ = 0;
  int progress_shift_ = 0;  // the gauge counts in units of 2^shift
  bool updating_group_ = false;
};

extern TWizardForm* WizardForm;
// Bytes the current component selection needs.
extern std::int32_t ComponentsDiskSpace;

}  // namespace setup
