/*
 * Asks the user for a folder in one of two modal dialogs: a folder tree, or a directory list with
 * a drive box and an edit line. BrowseForFolder chooses by IsWin4OrLater and writes the caller's
 * Directory only when the dialog is accepted; where nobody can answer, it reports a cancel on
 * stderr instead of waiting. The tree is filled level by level: each item carries its path and a
 * flag telling whether its children were read. Expand fills an item at its first opening, and
 * SelectPath uses it to walk down a path.
 */
#include "wizard/sel_dir.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/names.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/version_checks.h"
#include "wizard/dialog_pictures.h"
#include "wizard/form_layout.h"

namespace setup {

namespace {

bool g_show_offscreen = false;

// Held in column 0 of each tree item; the path is empty for My Computer.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

// The visible subfolders of `dir` in the shell's order (case ignored).
std::vector<std::string> SubFolders(const std::string& dir) {
  std::vector<std::string> names;
  platform::WIN32_FIND_DATAA data;
  const std::string pattern = AddBackslash(dir) + "*.*";
  platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
  // An unreadable folder gives the same empty list as one without subfolders, so it gets no expand
  // mark. There is no handle to close here.
  if (h == platform::INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) &&
        !(data.dwFileAttributes & platform::FILE_ATTRIBUTE_HIDDEN))
      names.push_back(name);
  } while (platform::FindNextFileA(h, &data));
  platform::FindClose(h);
  // The search returns names in the file system's own order, which need not be alphabetical.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return UpperCaseAnsi(a) < UpperCaseAnsi(b);
  });
  return names;
}

// Looks one level ahead: the new item's folder is listed just to decide on the expand mark, so
// opening a folder with 50 subfolders takes 51 listings. The caller must add the item to the tree,
// which then owns it.
QTreeWidgetItem* NewFolderItem(const std::string& text, const std::string& path) {
  auto* item = new QTreeWidgetItem(QStringList(vcl::ToQString(text)));
  item->setData(0, kPathRole, vcl::ToQString(path));
  item->setData(0, kFilledRole, false);
  // The expand mark shows before the children are read.
  item->setChildIndicatorPolicy(SubFolders(path).empty() ? QTreeWidgetItem::DontShowIndicator
                                                         : QTreeWidgetItem::ShowIndicator);
  return item;
}

}  // namespace

bool SetupDialogsCanBeAnswered() {
  // Nobody can click on Qt's offscreen platform, so a modal dialog would wait forever unless the
  // caller has asked for it to be shown.
  return QGuiApplication::platformName() != QLatin1String("offscreen") || g_show_offscreen;
}

void SetSetupDialogsOffscreen(bool show) { g_show_offscreen = show; }

void ReportUnattendedAnswer(const std::string& dialog, const std::string& what,
                            const std::string& answer) {
  // Puts the message on one line, so each report is a single line: "a\r\nb" becomes "a | b".
  std::string flat;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (what[i] == '\r') continue;
    flat += what[i] == '\n' ? std::string(" | ") : std::string(1, what[i]);
  }
  std::fprintf(stderr, "%s [%s] -> %s\n", dialog.c_str(), flat.c_str(), answer.c_str());
}

TSelDirForm::TSelDirForm() : vcl::TForm(nullptr) {
  setObjectName("SelDirForm");
  SetWindowClassName("TSelDirForm");
  SetBorderStyle(vcl::bsDialog);
  SetBorderIcons(false, false);
  SetClientSize(257, 233);
  SelectDirectoryLabel = new vcl::TLabel(this);
  SelectDirectoryLabel->setObjectName("SelectDirectoryLabel");
  SelectDirectoryLabel->SetAutoSize(false);
  SelectDirectoryLabel->SetBounds(8, 8, 241, 31);
  // Shows an ampersand in the prompt as it is, instead of taking it as the mark of a shortcut key.
  SelectDirectoryLabel->SetShowAccelChar(false);
  DirEdit = new vcl::TEdit(this);
  DirEdit->setObjectName("DirEdit");
  DirEdit->SetBounds(8, 40, 241, 21);
  DirList = new TNewDirectoryListBox(this);
  DirList->setObjectName("DirList");
  DirList->SetBounds(8, 64, 241, 97);
  DriveList = new TNewDriveComboBox(this);
  DriveList->setObjectName("DriveList");
  DriveList->SetBounds(8, 168, 241, 22);
  DriveList->SetDirList(DirList);
  OKButton = new vcl::TButton(this);
  OKButton->setObjectName("OKButton");
  OKButton->SetBounds(96, 201, 73, 23);
  OKButton->SetDefault(true);
  // ShowModal returns this value, and BrowseForFolder takes anything but mrOk as a cancel.
  OKButton->SetModalResult(vcl::mrOk);
  CancelButton = new vcl::TButton(this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->SetBounds(176, 201, 73, 23);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(vcl::mrCancel);
  vcl::SetTabOrder({DirEdit, DirList, DriveList, OKButton, CancelButton});

  SetFormFont(*this);
  SetCaption(SetupMessages[msgSelectDirectory]);
  OKButton->SetCaption(SetupMessages[msgButtonOK]);
  CancelButton->SetCaption(SetupMessages[msgButtonCancel]);
  DirList->OnChange = [this] { DirListChange(); };
  // The handler just set covers later changes only, so the starting directory is copied here.
  DirEdit->SetText(DirList->Directory());
  CenterForm(*this);
}

// Works one way: the list fills the edit line, but typing there does not move the list.
// BrowseForFolder returns the edit line's text.
void TSelDirForm::DirListChange() { DirEdit->SetText(DirList->Directory()); }

TBrowseFolderForm::TBrowseFolderForm(QWidget* owner, const std::string& prompt)
    : vcl::TForm(owner) {
  setObjectName("BrowseFolderForm");
  // The shell's folder dialog is a system dialog box.
  SetWindowClassName("#32770");
  SetBorderStyle(vcl::bsDialog);
  SetBorderIcons(false, false);
  SetClientSize(291, 295);
  SetCaption("Browse for Folder");
  PromptLabel = new vcl::TLabel(this);
  PromptLabel->setObjectName("PromptLabel");
  PromptLabel->SetAutoSize(false);
  PromptLabel->SetWordWrap(true);
  PromptLabel->SetShowAccelChar(false);
  PromptLabel->SetBounds(12, 8, 267, 36);
  PromptLabel->SetCaption(prompt);
  FolderTree = new QTreeWidget(this);
  FolderTree->setObjectName("FolderTree");
  FolderTree->setGeometry(12, 48, 267, 200);
  FolderTree->setHeaderHidden(true);
  FolderTree->setRootIsDecorated(true);
  OKButton = new vcl::TButton(this);
  OKButton->setObjectName("OKButton");
  OKButton->SetBounds(118, 262, 75, 23);
  OKButton->SetCaption("OK");
  OKButton->SetDefault(true);
  OKButton->SetModalResult(vcl::mrOk);
  CancelButton = new vcl::TButton(this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->SetBounds(204, 262, 75, 23);
  CancelButton->SetCaption("Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(vcl::mrCancel);

  // As in the shell, the drives hang below My Computer, which is no folder of
  // its own: while it is selected there is nothing to choose.
  auto* computer = new QTreeWidgetItem(QStringList(QStringLiteral("My Computer")));
  computer->setData(0, kPathRole, QString());
  // Marked as filled because its children are the drives added below; Expand would otherwise try
  // to list an empty path.
  computer->setData(0, kFilledRole, true);
  FolderTree->addTopLevelItem(computer);
  for (const platform::DriveInfo& d : platform::ListDrives()) {
    const std::string root = std::string(1, d.letter) + ":\\";
    std::string text = std::string(1, d.letter) + ":";
    // A drive labelled DATA shows as "DATA (C:)", one without a label as "(C:)".
    text = d.label.empty() ? "(" + text + ")" : d.label + " (" + text + ")";
    computer->addChild(NewFolderItem(text, root));
  }
  computer->setExpanded(true);
  FolderTree->setCurrentItem(computer);
  // Connected after My Computer was expanded and selected, so neither handler has run yet and the
  // OK button must be disabled by hand below.
  QObject::connect(FolderTree, &QTreeWidget::itemExpanded, this,
                   [this](QTreeWidgetItem* item) { Expand(item); });
  QObject::connect(FolderTree, &QTreeWidget::currentItemChanged, this,
                   [this] { OKButton->SetEnabled(!SelectedPath().empty()); });
  OKButton->SetEnabled(false);
  FolderTree->setFocus();
  CenterForm(*this);
}

void TBrowseFolderForm::Expand(QTreeWidgetItem* item) {
  if (item->data(0, kFilledRole).toBool()) return;
  // Set before reading, so a folder is read once per dialog; folders created later do not appear.
  item->setData(0, kFilledRole, true);
  const std::string path = vcl::FromQString(item->data(0, kPathRole).toString());
  for (const std::string& name : SubFolders(path))
    item->addChild(NewFolderItem(name, AddBackslash(path) + name));
}

// Empty when nothing or My Computer is selected; the OK button depends on this.
std::string TBrowseFolderForm::SelectedPath() const {
  const QTreeWidgetItem* item = FolderTree->currentItem();
  return item ? vcl::FromQString(item->data(0, kPathRole).toString()) : "";
}

// Walks down from the drive: "C:\Apps\Tool" matches the drive "C:\", then "Apps", then "Tool". On
// failure the selection stays as it was, but levels opened on the way stay open.
bool TBrowseFolderForm::SelectPath(const std::string& path) {
  const std::string full = platform::GetFullPathName(path);
  // The shortest usable path is a drive root such as "C:\".
  if (full.size() < 3) return false;
  QTreeWidgetItem* computer = FolderTree->topLevelItem(0);
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < computer->childCount(); ++i) {
    QTreeWidgetItem* drive = computer->child(i);
    // Compares the stored root, since the visible text of a drive also holds its label. A network
    // path matches no drive and fails below.
    if (platform::EqualNoCase(vcl::FromQString(drive->data(0, kPathRole).toString()),
                              full.substr(0, 3)))
      item = drive;
  }
  if (!item) return false;
  std::size_t pos = 3;
  while (pos < full.size()) {
    std::size_t end = full.find('\\', pos);
    if (end == std::string::npos) end = full.size();
    const std::string name = full.substr(pos, end - pos);
    pos = end + 1;
    // A doubled backslash gives an empty part, which names no folder.
    if (name.empty()) continue;
    // The children must exist before they can be searched, so the level is filled here and not
    // left to the signal of setExpanded.
    Expand(item);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount() && !next; ++i)
      if (platform::EqualNoCase(vcl::FromQString(item->child(i)->text(0)), name))
        next = item->child(i);
    if (!next) return false;
    item->setExpanded(true);
    item = next;
  }
  FolderTree->setCurrentItem(item);
  FolderTree->scrollToItem(item);
  return true;
}

// Directory changes only when the result is true.
bool BrowseForFolder(const std::string& Prompt, std::string& Directory, QWidget* owner) {
  if (!SetupDialogsCanBeAnswered()) {
    // The form is built just to be handed to DialogShown; it is not run, and the answer is still a
    // cancel.
    if (DialogPicturesWanted()) {
      TBrowseFolderForm form(owner, Prompt);
      DialogShown(form, "browseforfolder");
    }
    ReportUnattendedAnswer("BrowseForFolder", Prompt, "Cancel");
    return false;
  }
  if (IsWin4OrLater) {
    // As the shell's dialog, it starts with nothing selected.
    TBrowseFolderForm form(owner, Prompt);
    DialogShown(form, "browseforfolder");
    // The second test keeps an accepted form without a real folder from overwriting Directory with
    // an empty string.
    if (form.ShowModal() != vcl::mrOk || form.SelectedPath().empty()) return false;
    Directory = form.SelectedPath();
    return true;
  }
  TSelDirForm form;
  form.SelectDirectoryLabel->SetCaption(Prompt);
  // A directory that cannot be shown leaves the list where it was.
  const platform::DWORD attr = platform::GetFileAttributesA(Directory.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  if (attr != platform::INVALID_FILE_ATTRIBUTES && (attr & platform::FILE_ATTRIBUTE_DIRECTORY))
    form.DirList->SetDirectory(Directory);
  DialogShown(form, "selectdirectory");
  if (form.ShowModal() != vcl::mrOk) return false;
  // Takes the edit line rather than the list, so a typed folder is returned as typed.
  Directory = form.DirEdit->Text();
  return true;
}

}  // namespace setup
