// The script page of TWizardForm: a page for questions a script builds,
// shown on Notebook2's last page with the wizard's own buttons.
#include <QThread>

#include "startup/messages.h"
#include "startup/path_functions.h"
#include "vcl/application.h"
#include "wizard/beveled_label.h"
#include "wizard/new_fctrl.h"
#include "wizard/wizard_form.h"

namespace setup {

namespace {

// InputQuery and InputDir both select this index in Notebook2 after turning Notebook1 to its page
// 1, so it has to follow any change in the order of Notebook2's pages.
constexpr int kScriptPage = 10;

}  // namespace

// Saves the wizard's look and click handlers, then takes the buttons over. The early return keeps
// the first snapshot: a second pass would save the script page's own captions and handlers as the
// ones to restore.
void TWizardForm::ScriptDlgPageOpen() {
  if (script_page_open_) return;
  TScriptDlgState& s = script_saved_;
  s.Notebook1Page = Notebook1->PageIndex();
  s.Notebook2Page = Notebook2->PageIndex();
  s.BackVisible = BackButton->Visible();
  s.BackCaption = BackButton->Caption();
  s.NextVisible = NextButton->Visible();
  s.NextCaption = NextButton->Caption();
  s.CancelVisible = CancelButton->Visible();
  s.CancelCaption = CancelButton->Caption();
  s.BeveledVisible = BeveledLabel->Visible();
  s.NextDefault = NextButton->Default();
  s.PageName = PageNameLabel->Caption();
  s.PageDescription = PageDescriptionLabel->Caption();
  s.Notebook1Color = Notebook1->Color();
  s.BackClick = BackButton->OnClick;
  s.NextClick = NextButton->OnClick;

  PnlScriptDlg->SetCaption("");
  for (vcl::TButton* b : {BackButton, NextButton, CancelButton}) b->SetVisible(true);
  BackButton->SetCaption(SetupMessages[msgButtonBack]);
  NextButton->SetCaption(SetupMessages[msgButtonNext]);
  CancelButton->SetCaption(SetupMessages[msgButtonCancel]);
  BeveledLabel->SetVisible(true);
  NextButton->SetDefault(true);
  PageNameLabel->SetCaption("*");
  PageDescriptionLabel->SetCaption("*");
  Notebook1->SetColor(vcl::clBtnFace);
  // The handlers just set flags, which the loop in WaitForScriptDlgButton polls. CancelButton
  // keeps the handler it had.
  BackButton->OnClick = [this] { script_back_clicked_ = true; };
  NextButton->OnClick = [this] { script_next_clicked_ = true; };
  script_page_open_ = true;
}

// Opening first saves the wizard's own caption before it is overwritten. A later InputQuery or
// InputDir then finds the page open and leaves this caption standing.
void TWizardForm::ScriptDlgPageSetCaption(const std::string& caption) {
  ScriptDlgPageOpen();
  PageNameLabel->SetCaption(caption);
}

void TWizardForm::ScriptDlgPageSetSubCaption(const std::string& sub_caption) {
  ScriptDlgPageOpen();
  PageDescriptionLabel->SetCaption(sub_caption);
}

// Direct children are enough, since deleting a widget deletes what it holds; a recursive list
// would come to pointers already freed.
void TWizardForm::ClearScriptPage() {
  for (QWidget* w : PnlScriptDlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
}

// Returns true for Next, and false for Back or when the application ends or is absent. The flags
// are cleared before the hook runs, so a click made inside OnScriptPageWait counts and the loop is
// not entered.
bool TWizardForm::WaitForScriptDlgButton() {
  script_back_clicked_ = script_next_clicked_ = false;
  if (OnScriptPageWait) OnScriptPageWait();
  vcl::TApplication* app = vcl::Application();
  while (!script_back_clicked_ && !script_next_clicked_ && app && !app->Terminated()) {
    // The pause keeps the loop from taking a whole processor; ProcessMessages then delivers the
    // clicks that set the flags.
    QThread::msleep(1);
    app->ProcessMessages();
  }
  return script_next_clicked_;
}

// The text is written back to value after Back as well, so a caller must look at the result. The
// controls stay on the panel until the next question or ScriptDlgPageClose removes them.
bool TWizardForm::InputQuery(const std::string& prompt, std::string& value) {
  if (script_page_open_)
    ClearScriptPage();
  else
    ScriptDlgPageOpen();
  auto* label = new vcl::TLabel(PnlScriptDlg);
  label->SetAutoSize(false);
  label->SetWordWrap(BaseTaskLabel->WordWrap());
  label->setGeometry(BaseTaskLabel->geometry());
  label->SetCaption(prompt);
  auto* edit = new vcl::TEdit(PnlScriptDlg);
  edit->SetBounds(BaseTaskCheckBox->Left(), BaseTaskCheckBox->Top(), BaseTaskCheckBox->Width(), 21);
  edit->SetMaxLength(255);
  edit->SetText(value);
  auto* click = new vcl::TLabel(PnlScriptDlg);
  click->SetAutoSize(false);
  click->SetWordWrap(true);
  click->setGeometry(SelectTasksClickLabel->geometry());
  click->SetCaption(SetupMessages[msgClickNext]);
  // Qt does not show a child added to a parent that is already visible, as happens from the second
  // question on.
  for (QWidget* w :
       {static_cast<QWidget*>(label), static_cast<QWidget*>(edit), static_cast<QWidget*>(click)})
    w->show();
  Notebook1->SetPageIndex(1);
  Notebook2->SetPageIndex(kScriptPage);
  edit->SetFocus();
  const bool next = WaitForScriptDlgButton();
  value = edit->Text();
  return next;
}

bool TWizardForm::InputDir(std::string& value) {
  if (script_page_open_)
    ClearScriptPage();
  else
    ScriptDlgPageOpen();
  auto* edit = new vcl::TEdit(PnlScriptDlg);
  edit->SetBounds(DirEdit->Left(), DirEdit->Top(), DirEdit->Width(), DirEdit->Height());
  edit->SetMaxLength(255);
  edit->SetText(value);
  auto* list = new TNewDirectoryListBox(PnlScriptDlg);
  list->setGeometry(DirList->geometry());
  auto* drives = new TNewDriveComboBox(PnlScriptDlg);
  drives->setGeometry(DriveList->geometry());
  drives->SetDirList(list);
  const std::string parent = RemoveBackslashUnlessRoot(PathExtractPath(value));
  // Three characters are the shortest root, "C:\". For "C:\Tools\New" the list goes to "C:\Tools"
  // and then to the folder itself.
  if (parent.size() >= 3) list->SetDirectory(parent);
  // Both moves come before OnChange is assigned, so they cannot overwrite the text taken from
  // value.
  if (value.size() >= 3) list->SetDirectory(value);
  // The folder list proposes as the directory page's does.
  list->OnChange = [this, edit, list] {
    // Without this option, choosing "D:\Programs" with a default folder ending in "\My App"
    // proposes "D:\Programs\My App".
    if (SetupHeader.Options.Has(shDisableAppendDir)) {
      edit->SetText(list->Directory());
      return;
    }
    edit->SetText(AddBackslash(list->Directory()) +
                  PathExtractName(RemoveBackslash(SetupHeader.DefaultDirName)));
  };
  auto* click = new vcl::TLabel(PnlScriptDlg);
  click->SetAutoSize(false);
  click->SetWordWrap(true);
  click->setGeometry(SelectDirClickLabel->geometry());
  click->SetCaption(SetupMessages[msgClickNext]);
  for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(list),
                     static_cast<QWidget*>(drives), static_cast<QWidget*>(click)})
    w->show();
  Notebook1->SetPageIndex(1);
  Notebook2->SetPageIndex(kScriptPage);
  edit->SetFocus();
  const bool next = WaitForScriptDlgButton();
  value = edit->Text();
  return next;
}

// With full_restore false, the pages, captions and visibility stay as the script left them. The
// controls go in both cases, and clearing the flag lets the next opening take a new snapshot.
void TWizardForm::ScriptDlgPageClose(bool full_restore) {
  if (!script_page_open_) return;
  const TScriptDlgState& s = script_saved_;
  if (full_restore) {
    Notebook1->SetPageIndex(s.Notebook1Page);
    Notebook2->SetPageIndex(s.Notebook2Page);
    BackButton->SetVisible(s.BackVisible);
    BackButton->SetCaption(s.BackCaption);
    NextButton->SetVisible(s.NextVisible);
    NextButton->SetCaption(s.NextCaption);
    CancelButton->SetVisible(s.CancelVisible);
    CancelButton->SetCaption(s.CancelCaption);
    BeveledLabel->SetVisible(s.BeveledVisible);
    NextButton->SetDefault(s.NextDefault);
    PageNameLabel->SetCaption(s.PageName);
    PageDescriptionLabel->SetCaption(s.PageDescription);
    Notebook1->SetColor(s.Notebook1Color);
  }
  // Needed in both cases: otherwise the wizard's buttons would go on setting flags that no loop
  // reads.
  BackButton->OnClick = s.BackClick;
  NextButton->OnClick = s.NextClick;
  ClearScriptPage();
  script_page_open_ = false;
}

}  // namespace setup
