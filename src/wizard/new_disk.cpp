/*
 * Asks for the folder holding the next disk and does not accept an answer until the wanted file is
 * found there. SelectDisk fills a TNewDiskForm, runs it modally and returns the folder through
 * Path; the form's close query does the checking, so OK ends the dialog only when the file exists.
 * When the dialog cannot be answered, the form is at most built and passed to DialogShown, and
 * TUnattendedDiskPrompt decides instead. TNewDiskPrompt offers the same function through the
 * TDiskPrompt interface.
 */
#include "wizard/new_disk.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/files.h"
#include "platform/host_process.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/services.h"
#include "startup/version_checks.h"
#include "wizard/dialog_pictures.h"
#include "wizard/form_layout.h"
#include "wizard/main_form.h"
#include "wizard/nfc_bitmaps.h"
#include "wizard/sel_dir.h"

namespace setup {

namespace {

// Cuts spaces, tabs and other control characters from both ends. The unsigned casts keep bytes
// above 127 from comparing as negative and being cut too. A blank string ends with b equal to e
// and gives an empty result.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The full path of `filename` in `dir`: relative folders are taken from the
// current directory.
std::string FileInDir(const std::string& dir, const std::string& filename) {
  return platform::GetFullPathName(AddBackslash(dir) + filename);
}

// A folder that happens to carry the wanted name does not count, nor does a path whose attributes
// cannot be read.
bool IsFile(const std::string& path) {
  const platform::DWORD attr = platform::GetFileAttributesA(path.c_str());
  return attr != platform::INVALID_FILE_ATTRIBUTES && !(attr & platform::FILE_ATTRIBUTE_DIRECTORY);
}

const std::string& DirectoryWord() {
  return SetupMessages[IsWin4OrLater ? msgDirectoryNew : msgDirectoryOld];
}

std::string PromptText(int disk_number) {
  return FmtSetupMessage(msgSelectDiskLabel, {std::to_string(disk_number), DirectoryWord()});
}

// Without a primary screen the form stays where it is. The lower limit of 0 keeps the top left
// corner reachable when the form is larger than the screen: a frame 700 high on a screen of 600
// would start at -50 and is put at 0.
void CenterOnScreen(vcl::TForm& form) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect r = screen->geometry();
  const QRect frame = form.frameGeometry();
  form.move(std::max(r.left() + (r.width() - frame.width()) / 2, 0),
            std::max(r.top() + (r.height() - frame.height()) / 2, 0));
}

}  // namespace

// OK and Cancel have no click handlers: they carry only a modal result, and what happens next is
// decided in FormCloseQuery.
TNewDiskForm::TNewDiskForm() : vcl::TForm(nullptr) {
  setObjectName("NewDiskForm");
  SetWindowClassName("TNewDiskForm");
  SetBorderStyle(vcl::bsDialog);
  SetBorderIcons(false, false);
  SetClientSize(377, 169);
  DiskPaintBox = new vcl::TPaintBox(this);
  DiskPaintBox->setObjectName("DiskPaintBox");
  DiskPaintBox->SetBounds(8, 8, 48, 48);
  SelectDiskLabel = new vcl::TLabel(this);
  SelectDiskLabel->setObjectName("SelectDiskLabel");
  SelectDiskLabel->SetAutoSize(false);
  SelectDiskLabel->SetBounds(72, 8, 297, 72);
  SelectDiskLabel->SetWordWrap(true);
  // An ampersand in the prompt is shown as it is instead of underlining the next letter.
  SelectDiskLabel->SetShowAccelChar(false);
  PathLabel = new vcl::TLabel(this);
  PathLabel->setObjectName("PathLabel");
  PathLabel->SetBounds(8, 80, 0, 0);
  PathEdit = new vcl::TEdit(this);
  PathEdit->setObjectName("PathEdit");
  PathEdit->SetBounds(8, 96, 281, 21);
  PathLabel->SetFocusControl(PathEdit);
  BrowseButton = new vcl::TButton(this);
  BrowseButton->setObjectName("BrowseButton");
  BrowseButton->SetBounds(296, 95, 73, 23);
  OKButton = new vcl::TButton(this);
  OKButton->setObjectName("OKButton");
  OKButton->SetBounds(216, 137, 73, 23);
  OKButton->SetDefault(true);
  OKButton->SetModalResult(vcl::mrOk);
  CancelButton = new vcl::TButton(this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->SetBounds(296, 137, 73, 23);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(vcl::mrCancel);
  vcl::SetTabOrder({PathEdit, BrowseButton, OKButton, CancelButton});

  SetFormFont(*this);
  SetCaption(SetupMessages[msgChangeDiskTitle]);
  PathLabel->SetCaption(SetupMessages[msgPathLabel]);
  BrowseButton->SetCaption(SetupMessages[msgButtonBrowse]);
  OKButton->SetCaption(SetupMessages[msgButtonOK]);
  CancelButton->SetCaption(SetupMessages[msgButtonCancel]);
  DiskBitmap = DiskImageBitmap();

  DiskPaintBox->OnPaint = [this](vcl::TCanvas& c) { DiskPaintBoxPaint(c); };
  BrowseButton->OnClick = [this] { BrowseButtonClick(); };
  OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };
  CenterOnScreen(*this);
}

void TNewDiskForm::DiskPaintBoxPaint(vcl::TCanvas& canvas) {
  // Pure blue is what DiskImageBitmap puts in its empty cells, so the form's own colour shows
  // there. Box and picture are both 48 by 48, so nothing is scaled.
  canvas.Brush.Color = Color();
  canvas.StretchDrawTransparent({0, 0, DiskPaintBox->Width(), DiskPaintBox->Height()}, DiskBitmap,
                                vcl::RGB(0, 0, 255));
}

void TNewDiskForm::FormCloseQuery(bool& can_close) {
  if (ModalResult() == vcl::mrOk) {
    const std::string file = FileInDir(Trim(PathEdit->Text()), Filename);
    if (!IsFile(file)) {
      can_close = false;
      // The folder named in the message is taken from the full path, so a relative entry is shown
      // as the folder that was really searched.
      MsgBox(FmtSetupMessage(
                 msgFileNotInDir,
                 {Filename, RemoveBackslashUnlessRoot(PathExtractPath(file)), DirectoryWord()}),
             "", mbError, platform::MB_OK);
    }
  } else if (ModalResult() == vcl::mrCancel) {
    can_close = ExitSetupMsgBox();
  }
}

void TNewDiskForm::BrowseButtonClick() {
  std::string dir = Trim(PathEdit->Text());
  // The edit box keeps its text when the folder dialog is cancelled.
  if (BrowseForFolder(SetupMessages[msgSelectDirectoryLabel], dir, this)) PathEdit->SetText(dir);
}

bool SelectDisk(int DiskNumber, const std::string& Filename, std::string& Path) {
  if (!platform::HostEnvironmentVariable("KOVO_DISKS").empty() || !SetupDialogsCanBeAnswered()) {
    if (DialogPicturesWanted()) {
      TNewDiskForm form;
      form.SelectDiskLabel->SetCaption(PromptText(DiskNumber));
      form.PathEdit->SetText(Path);
      DialogShown(form, "selectdisk");
    }
    TUnattendedDiskPrompt unattended;
    return unattended.SelectDisk(DiskNumber, Filename, Path);
  }
  TNewDiskForm form;
  form.Filename = Filename;
  form.SelectDiskLabel->SetCaption(PromptText(DiskNumber));
  form.PathEdit->SetText(Path);
  QApplication::beep();
  DialogShown(form, "selectdisk");
  // On cancel Path keeps the value it came in with.
  if (form.ShowModal() != vcl::mrOk) return false;
  // Trimmed as the close check had it, so the folder found is the one given.
  Path = PathExtractPath(FileInDir(Trim(form.PathEdit->Text()), Filename));
  return true;
}

}  // namespace setup

namespace setup {

// The setup:: prefix is needed: a plain SelectDisk would find this method itself and recurse.
bool TNewDiskPrompt::SelectDisk(int disk_number, const std::string& filename, std::string& path) {
  return setup::SelectDisk(disk_number, filename, path);
}

}  // namespace setup
