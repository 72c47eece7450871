// The folder browser: BrowseForFolder shows our folder dialog of the new shell
// (TBrowseFolderForm, standing for the shell's own) on Windows 4 and later,
// else the old shell's TSelDirForm.
//
// Unattended: when nobody can see a dialog (the offscreen platform), the
// browser is answered with Cancel and says so on standard error.
#pragma once

#include <QTreeWidget>
#include <string>

#include "vcl/forms.h"
#include "vcl/std_controls.h"
#include "wizard/new_fctrl.h"

namespace setup {

// True when the setup's dialogs can be seen and answered; false on the
// offscreen platform unless a test asked to show them there.
bool SetupDialogsCanBeAnswered();
// Tests only: show the dialogs on the offscreen platform (something must then
// answer them).
void SetSetupDialogsOffscreen(bool show);

// Writes one line to standard error for a dialog nobody could answer, like
// the machine's message boxes do.
void ReportUnattendedAnswer(const std::string& dialog, const std::string& what,
                            const std::string& answer);

// The old shell's folder dialog: a path edit above the directory list and the
// drive box.
class TSelDirForm : public vcl::TForm {
 public:
  // Owned by the application (no owner window). Applies the dialog font and
  // the messages' captions; DirEdit starts with DirList's directory.
  TSelDirForm();

  vcl::TLabel* SelectDirectoryLabel;
  vcl::TEdit* DirEdit;
  TNewDirectoryListBox* DirList;
  TNewDriveComboBox* DriveList;
  vcl::TButton* OKButton;
  vcl::TButton* CancelButton;

 private:
  void DirListChange();
};

// The new shell's folder dialog: the prompt, a tree of the machine's drives
// and folders, OK and Cancel. OK is enabled while a folder is selected.
class TBrowseFolderForm : public vcl::TForm {
 public:
  TBrowseFolderForm(QWidget* owner, const std::string& prompt);

  // The selected folder's path; "" when none.
  std::string SelectedPath() const;
  // Expands the tree down to `path` and selects it; false when it is not a
  // folder of the machine.
  bool SelectPath(const std::string& path);

  vcl::TLabel* PromptLabel;
  QTreeWidget* FolderTree;
  vcl::TButton* OKButton;
  vcl::TButton* CancelButton;

 private:
  void Expand(QTreeWidgetItem* item);
};

// True when a folder was chosen; `Directory` then holds it. `owner` is the
// window the dialog belongs to (may be null).
bool BrowseForFolder(const std::string& Prompt, std::string& Directory, QWidget* owner);

}  // namespace setup
