// The folder controls of the directory pages: the directory tree list, the
// drive box that drives it and the path label, over the machine's drives and
// folders (platform drives and FindFirstFileA).
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "vcl/list_box.h"
#include "vcl/std_controls.h"

namespace setup {

// Shortens `path` until it fits `max_width` pixels in `font`: leading folders
// become "...\", then the drive goes; at least "...\" and the file name stay.
std::string MinimizePathName(const std::string& path, const vcl::TFont& font, int max_width);

// A label showing a path, shortened to its width. No auto size, no
// accelerator characters.
class TNewPathLabel : public vcl::TControl<QWidget> {
 public:
  explicit TNewPathLabel(QWidget* parent);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // The caption as painted: shortened to the client width.
  std::string DisplayText() const;
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  vcl::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(vcl::TAlignment v);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string caption_;
  bool transparent_ = false;
  vcl::TAlignment alignment_ = vcl::taLeftJustify;
};

class TNewDriveComboBox;

// The drive root, the folders down to Directory (each one level deeper), and
// Directory's subfolders sorted one level deeper still. Double click or Enter
// opens the selected item.
class TNewDirectoryListBox : public vcl::TCustomListBox {
 public:
  explicit TNewDirectoryListBox(QWidget* parent);

  // A full path such as "C:\Program Files\My App"; no trailing backslash
  // except for a root.
  const std::string& Directory() const { return directory_; }
  // Rebuilds the list, updates DirLabel and fires OnChange (also when equal).
  void SetDirectory(const std::string& directory);
  char Drive() const { return directory_.empty() ? 'C' : directory_[0]; }
  // Another drive: Directory becomes its root.
  void SetDrive(char letter);
  vcl::TLabel* DirLabel() const { return dir_label_; }
  void SetDirLabel(vcl::TLabel* label);

  // The full path of item `index`.
  std::string ItemPath(int index) const;
  // The indent level of item `index` (0 = the root).
  int ItemLevel(int index) const;
  // Directory := the selected item's path.
  void OpenCurrent();

  vcl::TNotifyEvent OnChange;

 protected:
  void DrawItem(vcl::TCanvas& canvas, int index, const vcl::TRect& rect, bool selected) override;
  bool KeyDown(vcl::WORD key) override;
  int FontItemHeight() const override;
  vcl::TRect FocusRect(int index, const vcl::TRect& item) const override;

 private:
  friend class TNewDriveComboBox;
  // Where item `index`'s text (and its highlight) lies.
  vcl::TRect TextRect(int index, const vcl::TRect& item) const;
  void Rebuild();
  void UpdateDirLabel();

  std::string directory_ = "C:\\";
  int current_index_ = 0;
  std::vector<int> levels_;
  QPointer<vcl::TLabel> dir_label_;
  QPointer<TNewDriveComboBox> drive_combo_;
};

enum TNewTextCase { tcLowerCase, tcUpperCase };

// The machine's drives, each as "<letter>: <volume label>" with its picture.
class TNewDriveComboBox : public vcl::TComboBox {
 public:
  explicit TNewDriveComboBox(QWidget* parent);

  char Drive() const { return drive_; }
  // Selects the drive, sets DirList's drive and fires OnChange when it changed.
  void SetDrive(char letter);
  TNewDirectoryListBox* DirList() const { return dir_list_; }
  void SetDirList(TNewDirectoryListBox* list);
  TNewTextCase TextCase() const { return text_case_; }
  void SetTextCase(TNewTextCase v);
  bool AutoRefresh = true;
  // Reads the drives again.
  void BuildList();
  // The letters listed, in order.
  const std::vector<char>& Letters() const { return letters_; }

 protected:
  void showPopup() override;
  void Changed() override;

 private:
  friend class TNewDirectoryListBox;
  void ShowDrive(char letter);

  char drive_ = 'C';
  TNewTextCase text_case_ = tcLowerCase;
  QPointer<TNewDirectoryListBox> dir_list_;
  std::vector<char> letters_;
};

}  // namespace setup
