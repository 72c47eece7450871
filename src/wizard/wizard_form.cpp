// TWizardForm as a frame: the form description, the pictures, the buttons,
// the page flow and its skip rules, closing, the system menu and the
// Installing page. What each page holds and checks is in wizard_pages.cpp.
#include "wizard/wizard_form.h"

#include <QMenu>
#include <QMouseEvent>
#include <limits>

#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_data.h"
#include "vcl/application.h"
#include "vcl/window_registry.h"
#include "wizard/beveled_label.h"
#include "wizard/form_layout.h"
#include "wizard/main_form.h"
#include "wizard/new_check_list_box.h"
#include "wizard/new_fctrl.h"
#include "wizard/new_gauge.h"
#include "wizard/rich_edit_viewer.h"
#include "wizard/wizard_images.h"

namespace setup {

// Set by the constructor, and cleared by the destructor if it still points to the form being
// destroyed.
TWizardForm* WizardForm = nullptr;

namespace {

using vcl::TCanvas;
using vcl::TLabel;

// What UpdatePage needs to bring a page up: its index in the outer and inner notebook and its
// title. File names the page in snapshot files and in the driver's messages.
struct TPageInfo {
  int Notebook1, Notebook2;  // -1: unchanged
  TSetupMessageID Name;
  const char* File;
};

// Indexed directly by TWizardPage, so the rows must stay in the order of that enumeration. The
// second number is the order in which CreateControls adds the inner pages: wpSelectDir has {1, 3},
// which opens "Main" in Notebook1 and "SelectDir", the fourth page, in Notebook2.
constexpr TPageInfo kPages[] = {
    {0, -1, msgWizardWelcome, "welcome"},
    {1, 0, msgWizardPassword, "password"},
    {1, 1, msgWizardLicense, "license"},
    {1, 2, msgWizardInfoBefore, "infobefore"},
    {1, 3, msgWizardSelectDir, "selectdir"},
    {1, 4, msgWizardSelectComponents, "components"},
    {1, 5, msgWizardSelectProgramGroup, "group"},
    {1, 6, msgWizardSelectTasks, "tasks"},
    {1, 7, msgWizardReady, "ready"},
    {1, 8, msgWizardInstalling, "installing"},
    {1, 9, msgWizardInfoAfter, "infoafter"},
    {2, -1, msgWizardFinished, "finished"},
};

// The parent owns the new control, as usual in Qt, so the form's members are plain pointers that
// nobody deletes.
template <class T>
T* Place(QWidget* parent, int left, int top, int width, int height) {
  T* c = new T(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

// Automatic sizing is turned off so that the text wraps inside the given box instead of changing
// it.
TLabel* WrapLabel(QWidget* parent, int left, int top, int width, int height) {
  TLabel* l = Place<TLabel>(parent, left, top, width, height);
  l->SetAutoSize(false);
  l->SetWordWrap(true);
  return l;
}

TRichEditViewer* Viewer(QWidget* parent, int left, int top, int width, int height) {
  auto* v = Place<TRichEditViewer>(parent, left, top, width, height);
  v->SetReadOnly(true);
  v->SetScrollBars(vcl::ssVertical);
  v->SetWantReturns(false);
  v->SetUseRichEdit(false);
  return v;
}

// Works on its own copy and adds to the style, so the caller's font and its other style bits stay
// as they are.
vcl::TFont Bold(vcl::TFont f) {
  f.Style |= vcl::fsBold;
  return f;
}

}  // namespace

// Both lookups need a page that has a row in kPages.
TSetupMessageID PageNameMessage(TWizardPage page) { return kPages[page].Name; }
const char* PageFileName(TWizardPage page) { return kPages[page].File; }

// Builds the form in an order that matters: controls at design size, then fonts, then the button
// row that depends on the font scale, then the page contents, and last the first page. The form
// stays hidden throughout.
TWizardForm::TWizardForm(vcl::TForm* main_form) : TSetupChildForm(main_form) {
  WizardForm = this;
  SetWindowClassName("TWizardForm");
  // Set before the first page is shown: its CurPageChanged may ask for it.
  WizardFormHandle = Handle();
  KeepHidden = true;
  SetBorderStyle(vcl::bsDialog);
  SetBorderIcons(false, false);
  SetClientSize(495, 358);
  CreateControls();

  const TFormFontScale scale = SetFormFont(*this);
  vcl::TFont welcome = WelcomeLabel1->Font();
  vcl::ChooseFont(welcome, SetupFonts.WelcomeFontName, SetupFonts.WelcomeFontSize, "Arial", 12);
  WelcomeLabel1->SetFont(Bold(welcome));
  PageNameLabel->SetFont(Bold(PageNameLabel->Font()));

  // With the background window visible the wizard is a plain dialog under the general title.
  // Without it the wizard has to stand for Setup on its own, so its title carries the
  // application's name.
  if (SetupHeader.Options.Has(shWindowVisible)) {
    SetCaption(SetupMessages[msgSetupAppTitle]);
  } else {
    SetCaption(FmtSetupMessage1(msgSetupWindowTitle, SetupHeader.AppName));
    // The client size is saved and set again because another border style can change it.
    const int w = ClientWidth(), h = ClientHeight();
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(true, false);
    SetClientSize(w, h);
  }

  const int w = vcl::MulDiv(75, scale.New, scale.Base);
  for (vcl::TButton* b : {BackButton, NextButton, CancelButton}) b->SetWidth(w);
  CancelButton->SetLeft(ClientWidth() - vcl::MulDiv(12, scale.New, scale.Base) - w);
  NextButton->SetLeft(CancelButton->Left() - vcl::MulDiv(10, scale.New, scale.Base) - w);
  BackButton->SetLeft(NextButton->Left() - w);

  previous_ = ReadPreviousValues();
  InitPageTexts();
  InitDirectoryPage();
  InitComponentsPage();
  InitGroupPage();
  // In a normal install the user can still change the components that decide which tasks apply, so
  // the controls wait until NextButtonClick reaches the tasks page. Other modes build them at once
  // from the present selection.
  if (SetupHeader.InstallMode == imNormal)
    tasks_need_rebuild_ = true;
  else
    BuildTaskControls(GetSelectedComponents(false));
  InitFinishedPage();
  FillGroupList();

  CenterForm(*this);
  // The form is not visible yet, so this UpdatePage tells the script about the page but not
  // OnPageShown; the OnShow handler makes up for that.
  CurPage = wpWelcome;
  UpdatePage();
}

// The check keeps a form that is no longer the current one from clearing the globals of its
// successor.
TWizardForm::~TWizardForm() {
  if (WizardForm == this) {
    WizardForm = nullptr;
    WizardFormHandle = 0;
  }
}

// Creates the controls at fixed design positions and connects their events; texts and most
// contents come later from the Init methods. The constructor must call it before it touches fonts
// or buttons.
void TWizardForm::CreateControls() {
  Bevel = Place<vcl::TBevel>(this, 0, 314, 503, 2);
  Bevel->SetShape(vcl::bsTopLine);
  Notebook1 = Place<vcl::TNotebook>(this, 0, 0, 496, 313);
  QWidget* welcome = Notebook1->AddPage("Welcome");
  QWidget* main = Notebook1->AddPage("Main");
  QWidget* finished = Notebook1->AddPage("Finished");
  Notebook1->SetColor(vcl::clBtnFace);

  PicturePaintBox = Place<vcl::TPaintBox>(welcome, 0, 0, 164, 313);
  PicturePaintBox->SetColor(vcl::clTeal);
  PicturePaintBox->OnPaint = [this](TCanvas& c) { PaintPicture(c, *PicturePaintBox, false); };
  WelcomeLabel1 = WrapLabel(welcome, 184, 16, 289, 53);
  WelcomeLabel1->SetShowAccelChar(false);
  WelcomeLabel2 = WrapLabel(welcome, 184, 76, 289, 233);
  WelcomeLabel2->SetShowAccelChar(false);

  PnlMain = Place<vcl::TPanel>(main, 0, 0, 497, 58);
  PnlMain->SetBevelOuter(vcl::bvNone);
  PnlMain->SetColor(vcl::clWindow);
  PageNameLabel = Place<TLabel>(PnlMain, 24, 10, 405, 13);
  PageNameLabel->SetAutoSize(false);
  PageDescriptionLabel = WrapLabel(PnlMain, 40, 26, 389, 29);
  SmallPicturePaintBox = Place<vcl::TPaintBox>(PnlMain, 438, 1, 55, 55);
  SmallPicturePaintBox->OnPaint = [this](TCanvas& c) {
    PaintPicture(c, *SmallPicturePaintBox, true);
  };
  Bevel1 = Place<vcl::TBevel>(main, 0, 58, 499, 3);
  Bevel1->SetShape(vcl::bsTopLine);
  Notebook2 = Place<vcl::TNotebook>(main, 4, 64, 485, 245);
  // The order of the names fixes the inner indexes used in kPages. The eleventh page, "ScriptDlg",
  // has no row there, so UpdatePage does not bring it up.
  QWidget* pages[11];
  const char* names[] = {
      "Password",    "License", "InfoBefore", "SelectDir", "SelectComponents", "SelectProgramGroup",
      "SelectTasks", "Ready",   "Installing", "InfoAfter", "ScriptDlg"};
  for (int i = 0; i < 11; ++i) pages[i] = Notebook2->AddPage(names[i]);

  QWidget* p = pages[0];
  PasswordLabel = WrapLabel(p, 36, 8, 413, 16);
  PasswordEditLabel = Place<TLabel>(p, 36, 32, 0, 0);
  PasswordEdit = Place<vcl::TEdit>(p, 36, 48, 265, 21);
  PasswordEdit->SetPasswordChar('*');
  // Lets the label's accelerator key move the focus to the edit.
  PasswordEditLabel->SetFocusControl(PasswordEdit);
  PasswordClickLabel = WrapLabel(p, 36, 224, 413, 16);

  p = pages[1];
  LicenseLabel1 = WrapLabel(p, 36, 8, 345, 30);
  LicenseMemo = Viewer(p, 36, 40, 413, 158);
  LicenseLabel2 = WrapLabel(p, 36, 204, 393, 39);

  p = pages[2];
  InfoBeforeMemo = Viewer(p, 36, 12, 413, 205);
  InfoBeforeClickLabel = WrapLabel(p, 36, 224, 445, 16);

  p = pages[3];
  DirEdit = Place<vcl::TEdit>(p, 36, 12, 413, 21);
  DirEdit->SetMaxLength(255);
  DirList = Place<TNewDirectoryListBox>(p, 36, 36, 413, 137);
  DriveList = Place<TNewDriveComboBox>(p, 36, 176, 413, 22);
  DriveList->SetDirList(DirList);
  DiskSpaceLabel = Place<TLabel>(p, 36, 204, 413, 16);
  DiskSpaceLabel->SetAutoSize(false);
  SelectDirClickLabel = WrapLabel(p, 36, 224, 413, 16);

  p = pages[4];
  TypesCombo = Place<vcl::TComboBox>(p, 36, 12, 413, 21);
  TypesCombo->OnChange = [this] { TypesComboChange(); };
  ComponentsList = Place<TNewCheckListBox>(p, 36, 36, 413, 162);
  ComponentsList->SetOffset(2);
  ComponentsList->OnClickCheck = [this] { ComponentsListClickCheck(); };
  ComponentsDiskSpaceLabel = Place<TLabel>(p, 36, 204, 413, 16);
  ComponentsDiskSpaceLabel->SetAutoSize(false);
  SelectComponentsClickLabel = WrapLabel(p, 36, 224, 413, 16);

  p = pages[5];
  GroupEdit = Place<vcl::TEdit>(p, 36, 12, 413, 21);
  GroupEdit->SetMaxLength(63);
  GroupEdit->OnChange = [this] { GroupEditChange(); };
  GroupList = Place<vcl::TListBox>(p, 36, 36, 413, 162);
  GroupList->SetSorted(true);
  GroupList->OnClick = [this] { GroupListClick(); };
  NoIconsCheck = Place<vcl::TCheckBox>(p, 36, 203, 413, 17);
  NoIconsCheck->OnClick = [this] { NoIconsCheckClick(); };
  SelectProgramGroupClickLabel = WrapLabel(p, 36, 224, 413, 16);

  p = pages[6];
  BaseTaskLabel = Place<TLabel>(p, 36, 12, 413, 13);
  BaseTaskLabel->SetAutoSize(false);
  BaseTaskLabel->SetVisible(false);
  BaseTaskCheckBox = Place<vcl::TCheckBox>(p, 36, 32, 413, 17);
  BaseTaskCheckBox->SetVisible(false);
  SelectTasksClickLabel = WrapLabel(p, 36, 224, 413, 16);

  p = pages[7];
  ReadyLabel = WrapLabel(p, 35, 12, 413, 16);
  ReadyMemo = Place<vcl::TMemo>(p, 36, 36, 413, 201);
  ReadyMemo->SetReadOnly(true);
  ReadyMemo->SetColor(vcl::clBtnFace);
  ReadyMemo->SetScrollBars(vcl::ssBoth);
  ReadyMemo->SetWordWrap(false);
  ReadyMemo->SetWantReturns(false);
  // Enter in the read-only memo acts as a click on Next. Zeroing the key keeps the memo from
  // handling it as well.
  ReadyMemo->OnKeyPress = [this](char& key) {
    if (key != '\r') return;
    key = 0;
    NextButton->Click();
  };

  p = pages[8];
  StatusLabel = Place<TLabel>(p, 35, 12, 417, 16);
  StatusLabel->SetAutoSize(false);
  StatusLabel->SetShowAccelChar(false);
  FilenameLabel = Place<TNewPathLabel>(p, 35, 28, 417, 16);
  ProgressGauge = Place<TNewGauge>(p, 35, 54, 417, 21);
  vcl::TFont gauge_font;
  gauge_font.Style = vcl::fsBold;
  gauge_font.Color = vcl::clBlack;
  ProgressGauge->SetFont(gauge_font);

  p = pages[9];
  InfoAfterMemo = Viewer(p, 36, 12, 413, 205);
  InfoAfterClickLabel = WrapLabel(p, 36, 224, 413, 16);

  PnlScriptDlg = Place<vcl::TPanel>(pages[10], 0, 0, 485, 245);
  PnlScriptDlg->SetBevelOuter(vcl::bvNone);

  PicturePaintBox2 = Place<vcl::TPaintBox>(finished, 0, 0, 164, 313);
  PicturePaintBox2->SetColor(vcl::clTeal);
  PicturePaintBox2->OnPaint = [this](TCanvas& c) { PaintPicture(c, *PicturePaintBox2, false); };
  FinishedLabel = WrapLabel(finished, 184, 16, 289, 52);
  YesRadio = Place<vcl::TRadioButton>(finished, 184, 96, 289, 17);
  // Preset while hidden, so that Yes is the answer already chosen when the radio buttons are made
  // visible.
  YesRadio->SetChecked(true);
  YesRadio->SetVisible(false);
  NoRadio = Place<vcl::TRadioButton>(finished, 184, 124, 289, 17);
  NoRadio->SetVisible(false);

  BackButton = Place<vcl::TButton>(this, 424, 326, 16, 23);
  BackButton->OnClick = [this] { BackButtonClick(); };
  NextButton = Place<vcl::TButton>(this, 440, 326, 17, 23);
  NextButton->SetDefault(true);
  NextButton->OnClick = [this] { NextButtonClick(); };
  CancelButton = Place<vcl::TButton>(this, 464, 326, 17, 23);
  CancelButton->SetCancel(true);
  CancelButton->OnClick = [this] { CancelButtonClick(); };
  BeveledLabel = Place<TBeveledLabel>(this, 0, 307, 0, 0);
  vcl::SetTabOrder({Notebook1, BackButton, NextButton, CancelButton});

  OnCloseQuery = [](bool& can_close) {
    // The background window decides; the wizard itself never closes.
    can_close = false;
    if (MainForm) MainForm->Close();
  };
  // A page shown while the form was hidden counts once the form shows.
  OnShow = [this] {
    if (OnPageShown) OnPageShown(CurPage);
  };
  // With key preview the form sees Alt+Space before the focused control does and can open its own
  // menu. Zeroing the key ends its handling there.
  SetKeyPreview(true);
  OnKeyDown = [this](vcl::WORD& key, vcl::TShiftState shift) {
    if (key == vcl::VK_SPACE && (shift & vcl::ssAlt)) {
      key = 0;
      ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    }
  };

  // A picture that cannot be decoded or turns out empty gives way to the built-in one, so bad
  // image data does not stop the wizard from opening.
  const auto load = [](vcl::TBitmap& into, const std::string& bytes, bool small) {
    try {
      into.LoadFromMemory(bytes);
    } catch (const vcl::EInvalidGraphic&) {
      into = vcl::TBitmap();
    }
    if (into.Empty()) into = small ? DefaultWizardSmallImage() : DefaultWizardImage();
  };
  load(wizard_image_, WizardImage, false);
  load(wizard_small_image_, WizardSmallImage, true);
}

// Fills the box with the background colour and centres the bitmap in it. The large picture gives
// up its last column to a dividing line: in a box 164 wide the line is at x = 163 and the picture
// area is 163 wide, so a bitmap 100 wide starts at (163 - 100) / 2 = 31.
void TWizardForm::PaintPicture(TCanvas& c, vcl::TPaintBox& box, bool small) {
  const vcl::TBitmap& bitmap = small ? wizard_small_image_ : wizard_image_;
  vcl::TRect r{0, 0, box.Width(), box.Height()};
  if (!small) {
    c.Pen.Color = vcl::clBtnFace;
    c.MoveTo(r.Right - 1, 0);
    c.LineTo(r.Right - 1, r.Bottom);
    --r.Right;
  }
  c.SetClipRect(r);
  c.Brush.Color = small ? SetupHeader.WizardSmallImageBackColor : SetupHeader.WizardImageBackColor;
  c.FillRect(r);
  if (!bitmap.Empty()) {
    // A bitmap larger than the area would get a negative offset; clamped to 0, it shows its top
    // left part and the clip cuts off the rest.
    const int x = std::max(0, r.Left + (r.Width() - bitmap.Width()) / 2);
    const int y = std::max(0, r.Top + (r.Height() - bitmap.Height()) / 2);
    c.Draw(x, y, bitmap);
  }
  c.ClearClip();
}

// Must run after the page and its buttons have been made visible, because a hidden control cannot
// take the focus. If no control fits, the focus stays where it is.
void TWizardForm::FocusPageControl() {
  QWidget* focus = nullptr;
  switch (CurPage) {
    case wpWelcome:
    case wpReady:
      focus = NextButton;
      break;
    case wpPassword:
      focus = PasswordEdit;
      break;
    case wpLicense:
      focus = LicenseMemo;
      break;
    case wpInfoBefore:
      focus = InfoBeforeMemo;
      break;
    case wpSelectDir:
      focus = DirEdit;
      break;
    case wpSelectComponents:
      focus = TypesCombo;
      break;
    case wpSelectProgramGroup:
      focus = NoIconsCheck->Visible() && NoIconsCheck->Checked()
                  ? static_cast<QWidget*>(NoIconsCheck)
                  : GroupEdit;
      break;
    case wpSelectTasks:
      // Stops at the first check box or checked radio button; unchecked radio buttons are passed
      // over so that the focus lands on the chosen one of a group.
      for (std::size_t i = 0; i < task_controls_.size() && !focus; ++i)
        if (!TaskControlIsRadio(i) || TaskControlChecked(i)) focus = task_controls_[i].Control;
      break;
    case wpInstalling:
      focus = CancelButton;
      break;
    case wpInfoAfter:
      focus = InfoAfterMemo;
      break;
    case wpFinished:
      // The first run box has priority, then the checked restart answer, and Next is left when
      // none of them is visible.
      if (first_run_check_box_ && first_run_check_box_->Visible())
        focus = first_run_check_box_;
      else if (YesRadio->Visible() && YesRadio->Checked())
        focus = YesRadio;
      else if (NoRadio->Visible() && NoRadio->Checked())
        focus = NoRadio;
      else
        focus = NextButton;
      break;
  }
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

// Makes the form match CurPage, which the caller has to set first; whether the page should be
// skipped is not asked here. Visibility comes before focus, and the script and OnPageShown come
// last, when the page is complete.
void TWizardForm::UpdatePage() {
  const TPageInfo& info = kPages[CurPage];
  Notebook1->SetPageIndex(info.Notebook1);
  // For -1 the inner notebook keeps its page, which is out of sight while the outer one shows
  // Welcome or Finished.
  if (info.Notebook2 >= 0) Notebook2->SetPageIndex(info.Notebook2);

  // Relies on the order of TWizardPage: the pages between Welcome and Installing can go back.
  // Finished can do so when there is an information text to return to.
  BackButton->SetVisible((CurPage != wpWelcome && CurPage < wpInstalling) ||
                         (CurPage == wpFinished && !SetupHeader.InfoAfterText.empty()));
  NextButton->SetVisible(CurPage != wpInstalling);
  CancelButton->SetVisible(CurPage < wpInfoAfter);

  BackButton->SetCaption(SetupMessages[msgButtonBack]);
  switch (CurPage) {
    case wpLicense:
      NextButton->SetCaption(SetupMessages[msgButtonYes]);
      CancelButton->SetCaption(SetupMessages[msgButtonNo]);
      break;
    case wpReady:
      NextButton->SetCaption(SetupMessages[msgButtonInstall]);
      CancelButton->SetCaption(SetupMessages[msgButtonCancel]);
      break;
    case wpFinished:
      NextButton->SetCaption(SetupMessages[msgButtonFinish]);
      CancelButton->SetCaption(SetupMessages[msgButtonCancel]);
      break;
    default:
      NextButton->SetCaption(SetupMessages[msgButtonNext]);
      CancelButton->SetCaption(SetupMessages[msgButtonCancel]);
      break;
  }
  PageNameLabel->SetCaption(SetupMessages[info.Name]);
  PageDescriptionLabel->SetCaption(page_descriptions_[CurPage]);
  Notebook1->SetColor(CurPage == wpWelcome || CurPage == wpFinished ? vcl::clWindow
                                                                    : vcl::clBtnFace);
  BeveledLabel->SetVisible(!SetupMessages[msgBeveledLabel].empty() && CurPage != wpWelcome &&
                           CurPage != wpFinished);
  // On the licence page Next reads Yes, so it is not the default button there and a stray Enter
  // does not accept the licence.
  NextButton->SetDefault(CurPage != wpLicense);
  FocusPageControl();
  if (HasCode) Services().Script.CurPageChanged(CurPage);
  // Comes after the script's handler, so a picture taken by the driver includes what the script
  // changed.
  if (isVisible() && OnPageShown) OnPageShown(CurPage);
}

// Judges CurPage, so callers move to the candidate page first and ask afterwards.
bool TWizardForm::ShouldSkipPage() {
  bool skip = false;
  const auto& opts = SetupHeader.Options;
  switch (CurPage) {
    case wpPassword:
      skip = !NeedPassword;
      break;
    case wpLicense:
      skip = SetupHeader.LicenseText.empty();
      break;
    case wpInfoBefore:
      skip = SetupHeader.InfoBeforeText.empty();
      break;
    case wpSelectDir:
      skip = opts.Has(shDisableDirPage) || !opts.Has(shCreateAppDir);
      break;
    case wpSelectComponents:
      skip = !HasComponents;
      break;
    case wpSelectProgramGroup:
      skip = opts.Has(shDisableProgramGroupPage);
      break;
    case wpSelectTasks: {
      const std::vector<std::string> components = GetSelectedComponents(false);
      // One task is enough to keep the page: either it names no components or one of its
      // components is selected. If the sole task belongs to "help" and just "main" is selected,
      // the page is skipped.
      skip = true;
      for (const auto& e : EntryLists[seTask]) {
        const auto& t = static_cast<const TTaskEntryRec&>(*e);
        if (t.Components.empty() || ListContainsAny(t.Components, components)) skip = false;
      }
      break;
    }
    case wpReady:
      skip = opts.Has(shDisableReadyPage);
      break;
    default:
      break;
  }
  // The script is asked only about pages the rules above would show, so it can hide a page but not
  // bring back a skipped one. Welcome is not put to it.
  if (!skip && CurPage != wpWelcome && HasCode) skip = Services().Script.SkipCurPage(CurPage);
  return skip;
}

// Checks the page being left, then lets the script object, and after that walks forward to the
// next page that is not skipped. Any refusal returns with CurPage unchanged. Pages skipped on the
// way do not go through their Validate method.
void TWizardForm::NextButtonClick() {
  switch (CurPage) {
    case wpPassword:
      if (!ValidatePassword()) return;
      break;
    case wpSelectDir:
      if (!ValidateDir()) return;
      break;
    case wpSelectComponents:
      if (!ValidateComponents()) return;
      break;
    case wpSelectProgramGroup:
      if (!ValidateGroup()) return;
      break;
    default:
      break;
  }
  if (HasCode && !Services().Script.NextButtonClick(CurPage)) return;
  for (;;) {
    // Tested at the top of the loop so that it also covers a skipped Ready page: the walk steps to
    // wpReady, finds it skipped, comes round again and starts the installation without another
    // click.
    if (CurPage == wpReady) {
      CurPage = wpInstalling;
      UpdatePage();
      if (MainForm) MainForm->PostNextStep();
      return;
    }
    if (CurPage == wpFinished) {
      KeepHidden = true;
      Hide();
      if (MainForm) MainForm->PostNextStep();
      return;
    }
    CurPage = TWizardPage(CurPage + 1);
    // Done before the skip test, so the controls exist even when the tasks page is not shown. The
    // flag prevents a rebuild that would discard the user's choices.
    if (CurPage == wpSelectTasks && tasks_need_rebuild_) {
      BuildTaskControls(GetSelectedComponents(false));
      tasks_need_rebuild_ = false;
    }
    // Built on arrival, after the earlier pages have been settled, and also when the page is then
    // skipped.
    if (CurPage == wpReady) BuildReadyMemo();
    if (!ShouldSkipPage()) {
      UpdatePage();
      return;
    }
  }
}

// Leaves without validating the page. The loop stops at Welcome without a skip test, so there is
// always a page to land on: from InfoBefore, with neither licence nor password, it passes both and
// ends at Welcome.
void TWizardForm::BackButtonClick() {
  if (CurPage == wpWelcome) return;
  if (HasCode && !Services().Script.BackButtonClick(CurPage)) return;
  do {
    CurPage = TWizardPage(CurPage - 1);
  } while (CurPage != wpWelcome && ShouldSkipPage());
  UpdatePage();
}

// The OnCloseQuery handler refuses the close and passes the request to the main form, so Cancel
// and closing the window take the same path.
void TWizardForm::CancelButtonClick() { Close(); }

void TWizardForm::SystemCommand(int id) {
  if (id == kAboutCommand) {
    if (MainForm) MainForm->SystemCommand(TMainForm::kAboutCommand);
    return;
  }
  // Windows uses the low four bits of a system command itself, so they are masked off: 0xF023
  // becomes 0xF020, which is minimize. The whole application is minimized, not just this form.
  if ((id & 0xFFF0) == vcl::SC_MINIMIZE) {
    if (vcl::TApplication* app = vcl::Application()) app->Minimize();
    return;
  }
  // Goes to the base class directly; this class's own WndProc would send the command straight back
  // here.
  TSetupChildForm::WndProc(vcl::WM_SYSCOMMAND, id, 0);
}

std::int32_t TWizardForm::WndProc(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  if (msg != vcl::WM_SYSCOMMAND) return TSetupChildForm::WndProc(msg, wparam, lparam);
  SystemCommand(wparam);
  return 0;
}

// The items carry the Windows command numbers for minimize and close, so a choice here and a real
// system command share SystemCommand. Dismissing the menu yields null and does nothing.
void TWizardForm::ShowSystemMenu(const QPoint& global_pos) {
  QMenu menu(this);
  auto add = [&](const QString& text, int id) { menu.addAction(text)->setData(id); };
  add(QStringLiteral("Mi&nimize"), 0xF020);
  menu.addSeparator();
  add(QStringLiteral("&Close\tAlt+F4"), 0xF060);
  menu.addSeparator();
  add(vcl::ToQString(SetupMessages[msgAboutSetupMenuItem]), kAboutCommand);
  if (QAction* chosen = menu.exec(global_pos)) SystemCommand(chosen->data().toInt());
}

void TWizardForm::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    ShowSystemMenu(e->globalPosition().toPoint());
    return;
  }
  TSetupChildForm::mousePressEvent(e);
}

// Repaints at once, since the installation may be busy for a while before events are processed
// again.
void TWizardForm::SetStatus(const std::string& text) {
  StatusLabel->SetCaption(text);
  StatusLabel->repaint();
}

void TWizardForm::SetFileName(const std::string& filename) {
  FilenameLabel->SetCaption(filename);
  FilenameLabel->repaint();
}

// The gauge holds 32-bit values, so larger totals are halved until they fit. For 6,000,000,000 one
// shift gives 3,000,000,000, still above 2,147,483,647, and the second gives 1,500,000,000, so the
// shift is 2. A negative maximum counts as 0.
void TWizardForm::SetProgressMax(std::int64_t max) {
  progress_max_ = std::max<std::int64_t>(max, 0);
  progress_shift_ = 0;
  while ((progress_max_ >> progress_shift_) > std::numeric_limits<std::int32_t>::max())
    ++progress_shift_;
  // The position goes back to 0 before the range changes, so an old position cannot lie beyond a
  // smaller new maximum.
  ProgressGauge->SetProgress(0);
  ProgressGauge->SetMaxValue(static_cast<std::int32_t>(progress_max_ >> progress_shift_));
}

// Needs SetProgressMax first, as it uses the same limit and shift: with the 6,000,000,000 above,
// position 3,000,000,000 becomes 750,000,000, half of the gauge. Positions outside the range are
// moved to its ends.
void TWizardForm::SetProgress(std::int64_t position) {
  position = std::clamp<std::int64_t>(position, 0, progress_max_);
  ProgressGauge->SetProgress(static_cast<std::int32_t>(position >> progress_shift_));
}

// Pending events are handled before OnInstallIdle, so the driver looks at a form that is up to
// date.
void TWizardForm::ProcessMessages() {
  if (vcl::TApplication* app = vcl::Application()) app->ProcessMessages();
  if (OnInstallIdle) OnInstallIdle();
}

}  // namespace setup
