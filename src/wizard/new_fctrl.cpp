/*
 * Lets the user walk through the machine's folders with a list of the current path and its
 * subfolders, a box of drives, and labels that shorten a path to their width. SetDirList ties box
 * and list together in both directions. A drive picked in the box goes to the list, which rebuilds
 * itself from the disk and then selects its drive in the box again. That circle ends because the
 * list's SetDrive returns when the drive is already its own. The links are QPointers, so either
 * control may be destroyed first.
 */
#include "wizard/new_fctrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/drives.h"
#include "platform/files.h"
#include "wizard/nfc_bitmaps.h"

namespace setup {

using vcl::TCanvas;
using vcl::TRect;

namespace {

// Takes a folder part without its drive and replaces the first folder with "...\", dropping the
// mark of an earlier cut so that marks do not pile up. "\Program Files\My App\" becomes "\...\My
// App\", and the next call makes that "\...\". A lone backslash becomes empty.
void CutFirstDirectory(std::string& s) {
  if (s == "\\") {
    s.clear();
    return;
  }
  const bool root = !s.empty() && s[0] == '\\';
  if (root) s.erase(0, 1);
  if (!s.empty() && s[0] == '.') s.erase(0, std::min<std::size_t>(4, s.size()));
  const std::size_t p = s.find('\\');
  std::string cut = root ? "\\" : "";
  if (p != std::string::npos) cut.append("...\\").append(s, p + 1);
  s = std::move(cut);
}

// The casts matter: std::tolower is undefined for the negative values a plain char can have.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A folder that cannot be read gives an empty list, just like one without subfolders. The entries
// "." and ".." are left out, since the parents already have rows of their own.
std::vector<std::string> Subdirectories(const std::string& directory) {
  std::vector<std::string> names;
  std::string pattern = directory;
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  platform::WIN32_FIND_DATAA data;
  platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
  if (h == platform::INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
      names.push_back(name);
  } while (platform::FindNextFileA(h, &data));
  platform::FindClose(h);
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

// "C:" becomes "C:\" and "C:\Temp\" becomes "C:\Temp". The limit of three characters keeps the
// backslash of a root, which Rebuild relies on when it cuts the root off the front.
std::string NormalizeDirectory(std::string d) {
  if (d.size() == 2 && d[1] == ':') d += '\\';
  while (d.size() > 3 && d.back() == '\\') d.pop_back();
  return d;
}

}  // namespace

// Splits the path into drive, folders and name, then takes one step at a time until the text fits.
// "C:\Docs\Work\a.txt" goes to "C:\...\Work\a.txt", "C:\...\a.txt" and at last "...\a.txt". The
// name itself is not shortened, so the result can still be wider than max_width.
std::string MinimizePathName(const std::string& path, const vcl::TFont& font, int max_width) {
  std::string result = path;
  const std::size_t slash = path.find_last_of("\\:");
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string drive;
  if (dir.size() >= 2 && dir[1] == ':') {
    drive = dir.substr(0, 2);
    dir.erase(0, 2);
  }
  while ((!dir.empty() || !drive.empty()) && vcl::TextWidthOf(font, result) > max_width) {
    if (dir == "\\...\\") {
      drive.clear();
      dir = "...\\";
    } else if (dir == "...\\" && drive.empty()) {
      // Shortened as far as it goes: the mark of the cut stays with the name.
      break;
    } else if (dir.empty()) {
      // No folders are left to cut, as with "C:\a.txt" once its backslash is gone, so the drive
      // goes and the name stands alone.
      drive.clear();
    } else {
      CutFirstDirectory(dir);
    }
    result = drive + dir + name;
  }
  return result;
}

// ---- TNewPathLabel

TNewPathLabel::TNewPathLabel(QWidget* parent) : vcl::TControl<QWidget>(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void TNewPathLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TNewPathLabel::SetTransparent(bool v) {
  transparent_ = v;
  update();
}

void TNewPathLabel::SetAlignment(vcl::TAlignment v) {
  alignment_ = v;
  update();
}

// Works from the whole caption each time, so cut folders come back when the label gets wider.
std::string TNewPathLabel::DisplayText() const {
  return MinimizePathName(caption_, Font(), width());
}

void TNewPathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TCanvas c(painter);
  c.Font = Font();
  if (!transparent_) {
    c.Brush.Color = Color();
    c.FillRect({0, 0, width(), height()});
  }
  unsigned flags = vcl::DT_NOPREFIX | vcl::DT_SINGLELINE;
  if (alignment_ == vcl::taCenter)
    flags |= vcl::DT_CENTER;
  else if (alignment_ == vcl::taRightJustify)
    flags |= vcl::DT_RIGHT;
  const std::string text = DisplayText();
  TRect r{0, 0, width(), height()};
  if (isEnabled()) {
    c.DrawText(text, r, flags);
  } else {
    // A disabled label is drawn twice: a light copy one pixel to the right and down, then the
    // shadow-coloured text over it, which gives the etched look. The light copy must come first or
    // it would cover the text.
    TRect shifted{1, 1, width() + 1, height() + 1};
    c.Font.Color = vcl::clBtnHighlight;
    c.DrawText(text, shifted, flags);
    c.Font.Color = vcl::clBtnShadow;
    c.DrawText(text, r, flags);
  }
}

// ---- TNewDirectoryListBox

TNewDirectoryListBox::TNewDirectoryListBox(QWidget* parent) : vcl::TCustomListBox(parent) {
  SetItemHeight(FontItemHeight());
  OnDblClick = [this] { OpenCurrent(); };
  // Fills the list for the starting folder "C:\" without firing OnChange.
  Rebuild();
}

int TNewDirectoryListBox::FontItemHeight() const {
  // Room for the 16-pixel folder pictures.
  return std::max(17, QFontMetrics(font()).height() + 2);
}

// The order counts: directory_ is set first because Rebuild and Drive() read it, and OnChange
// comes last so that its handler finds list, drive box and label already up to date.
void TNewDirectoryListBox::SetDirectory(const std::string& directory) {
  directory_ = NormalizeDirectory(directory);
  Rebuild();
  if (drive_combo_) drive_combo_->ShowDrive(Drive());
  UpdateDirLabel();
  if (OnChange) OnChange();
}

// The same letter in either case leaves the current folder alone instead of jumping back to the
// root.
void TNewDirectoryListBox::SetDrive(char letter) {
  if (std::toupper(static_cast<unsigned char>(letter)) ==
      std::toupper(static_cast<unsigned char>(Drive())))
    return;
  SetDirectory(std::string(1, letter) + ":\\");
}

void TNewDirectoryListBox::SetDirLabel(vcl::TLabel* label) {
  dir_label_ = label;
  UpdateDirLabel();
}

// Only the label gets the shortened text; directory_ stays whole.
void TNewDirectoryListBox::UpdateDirLabel() {
  if (!dir_label_) return;
  dir_label_->SetCaption(MinimizePathName(directory_, dir_label_->Font(), dir_label_->width()));
}

// Adds one row for each part of the path, then the subfolders, with levels_ growing in step so
// that both share one index. For "C:\Program Files\My App" the rows are "C:\" at level 0, "Program
// Files" at 1 and "My App" at 2, and the subfolders follow at level 3.
void TNewDirectoryListBox::Rebuild() {
  ClearItems();
  levels_.clear();
  if (directory_.size() < 3) return;
  AddItem(directory_.substr(0, 3));
  levels_.push_back(0);
  std::string rest = directory_.substr(3);
  int level = 0;
  while (!rest.empty()) {
    const std::size_t p = rest.find('\\');
    AddItem(rest.substr(0, p));
    levels_.push_back(++level);
    rest = p == std::string::npos ? std::string() : rest.substr(p + 1);
  }
  // Must be taken before the subfolders are added: it marks the row of directory_ itself, and
  // ItemPath and DrawItem tell parents from subfolders by it.
  current_index_ = Count() - 1;
  for (const std::string& name : Subdirectories(directory_)) {
    AddItem(name);
    levels_.push_back(level + 1);
  }
  SetItemIndex(current_index_);
}

int TNewDirectoryListBox::ItemLevel(int index) const {
  if (index < 0 || index >= static_cast<int>(levels_.size())) return 0;
  return levels_[static_cast<std::size_t>(index)];
}

// Rows after current_index_ are subfolders and hang on directory_; rows up to it are joined again
// from the items above them. An index out of range gives an empty path.
std::string TNewDirectoryListBox::ItemPath(int index) const {
  if (index < 0 || index >= Count()) return {};
  if (index > current_index_) {
    std::string base = directory_;
    if (base.back() != '\\') base += '\\';
    return base + Item(index);
  }
  std::string path = Item(0);
  for (int i = 1; i <= index; ++i) {
    // Item 0 already ends in a backslash, so separators start with the second folder.
    if (i > 1) path += '\\';
    path += Item(i);
  }
  return path;
}

// Opening a row above the current one climbs up the tree. With nothing selected nothing happens.
void TNewDirectoryListBox::OpenCurrent() {
  if (ItemIndex() >= 0) SetDirectory(ItemPath(ItemIndex()));
}

bool TNewDirectoryListBox::KeyDown(vcl::WORD key) {
  if (key != vcl::VK_RETURN) return false;
  OpenCurrent();
  return true;
}

// The text starts after a margin of 2, 10 pixels for each level, the 16-pixel picture and a gap of
// 3, so at level 2 it lies 41 pixels in. DrawItem computes the same indent for the picture, so the
// two must change together.
TRect TNewDirectoryListBox::TextRect(int index, const TRect& item) const {
  const int left = item.Left + 2 + ItemLevel(index) * 10 + 16 + 3;
  const int width = vcl::TextWidthOf(Font(), Item(index)) + 4;
  return {left, item.Top, std::min(item.Right, left + width), item.Bottom};
}

TRect TNewDirectoryListBox::FocusRect(int index, const TRect& item) const {
  return TextRect(index, item);
}

void TNewDirectoryListBox::DrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected) {
  canvas.Brush.Color = Color();
  canvas.FillRect(rect);
  // Subfolders below the current row are drawn closed, the folders leading to it open.
  TNfcBitmap kind = TNfcBitmap::ClosedFolder;
  if (index == current_index_)
    kind = TNfcBitmap::CurrentFolder;
  else if (index < current_index_)
    kind = TNfcBitmap::OpenFolder;
  const QImage& icon = NfcBitmap(kind);
  const int indent = 2 + ItemLevel(index) * 10;
  canvas.Painter().drawImage(
      QPoint(rect.Left + indent, rect.Top + (rect.Height() - icon.height()) / 2), icon);
  const TRect text_rect = TextRect(index, rect);
  if (selected) {
    canvas.Brush.Color = vcl::clHighlight;
    canvas.FillRect(text_rect);
  }
  canvas.Font.Color =
      selected ? vcl::clHighlightText : (isEnabled() ? Font().Color : vcl::clGrayText);
  // Half of the 4 pixels TextRect adds to the text width, leaving 2 on each side within the
  // highlight.
  TRect inner{text_rect.Left + 2, text_rect.Top, text_rect.Right, text_rect.Bottom};
  canvas.DrawText(Item(index), inner, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOPREFIX);
}

// ---- TNewDriveComboBox

TNewDriveComboBox::TNewDriveComboBox(QWidget* parent)
    : vcl::TComboBox(parent, vcl::csDropDownList) {
  setIconSize(QSize(16, 16));
  BuildList();
  ShowDrive(drive_);
}

// Each set bit of the mask is a drive, bit 0 being A and bit 2 being C. letters_ must stay
// parallel to the combo items, since ShowDrive and Changed turn one index into the other; it holds
// capitals whichever case is displayed.
void TNewDriveComboBox::BuildList() {
  clear();
  letters_.clear();
  const platform::DWORD mask = platform::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    const char letter = static_cast<char>('A' + i);
    const std::string root = std::string(1, letter) + ":\\";
    const platform::UINT type = platform::GetDriveTypeA(root.c_str());
    char label[261] = {};
    if (!platform::GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr,
                                         nullptr, nullptr, 0))
      label[0] = 0;
    const char shown = text_case_ == tcLowerCase ? static_cast<char>(std::tolower(letter)) : letter;
    const std::string text = std::string(1, shown) + ": " + label;
    addItem(QIcon(QPixmap::fromImage(NfcBitmap(DriveBitmapFor(type)))), vcl::ToQString(text));
    letters_.push_back(letter);
  }
  ShowDrive(drive_);
}

// Selects the entry without calling the list or OnChange itself. A letter that is not listed
// changes nothing. drive_ is set before the index, so a SetDrive caused by the new index would
// already see the drive as unchanged.
void TNewDriveComboBox::ShowDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (std::size_t i = 0; i < letters_.size(); ++i)
    if (letters_[i] == letter) {
      drive_ = letter;
      setCurrentIndex(static_cast<int>(i));
    }
}

void TNewDriveComboBox::SetDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (std::find(letters_.begin(), letters_.end(), letter) == letters_.end()) return;
  // Noted before ShowDrive overwrites drive_. The list is told in either case and drops an equal
  // drive itself.
  const bool changed = letter != drive_;
  ShowDrive(letter);
  if (dir_list_) dir_list_->SetDrive(letter);
  if (changed && OnChange) OnChange();
}

void TNewDriveComboBox::SetDirList(TNewDirectoryListBox* list) {
  // The old list must let go of this box, or it would go on moving the selection here. The drive
  // of the new list then wins over the one selected so far.
  if (dir_list_) dir_list_->drive_combo_ = nullptr;
  dir_list_ = list;
  if (list) {
    list->drive_combo_ = this;
    ShowDrive(list->Drive());
  }
}

void TNewDriveComboBox::SetTextCase(TNewTextCase v) {
  if (v == text_case_) return;
  text_case_ = v;
  BuildList();
}

void TNewDriveComboBox::showPopup() {
  // Reading the drives at each opening lets drives added or removed since then show up.
  if (AutoRefresh) BuildList();
  vcl::TComboBox::showPopup();
}

void TNewDriveComboBox::Changed() {
  // An index without a letter is ignored, such as -1 for an empty box.
  const int i = currentIndex();
  if (i >= 0 && i < static_cast<int>(letters_.size()))
    SetDrive(letters_[static_cast<std::size_t>(i)]);
}

}  // namespace setup
