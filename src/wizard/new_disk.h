// The insert-disk dialog and the disk prompt of the file extraction.
//
// SelectDisk shows TNewDiskForm when someone can answer it. Unattended, it
// takes the folders of KOVO_DISKS (DIR;DIR;... as Windows paths of the
// machine, or absolute host folders, which become a read-only drive as a
// disk would) in turn, skipping those without the file, and when none is
// left it is cancelled with the exit question taken as answered Yes. Every
// unattended answer is written to standard error.
#pragma once

#include <string>

#include "vcl/ext_controls.h"
#include "vcl/forms.h"
#include "vcl/graphics.h"
#include "vcl/std_controls.h"

namespace setup {

class TNewDiskForm : public vcl::TForm {
 public:
  TNewDiskForm();

  // The file that must be found in the chosen folder.
  std::string Filename;

  vcl::TPaintBox* DiskPaintBox;
  vcl::TLabel* SelectDiskLabel;
  vcl::TLabel* PathLabel;
  vcl::TEdit* PathEdit;
  vcl::TButton* BrowseButton;
  vcl::TButton* OKButton;
  vcl::TButton* CancelButton;
  vcl::TBitmap DiskBitmap;

 private:
  void DiskPaintBoxPaint(vcl::TCanvas& canvas);
  void FormCloseQuery(bool& can_close);
  void BrowseButtonClick();
};

// The disk prompt. True when a folder holding `Filename` was confirmed;
// `Path` then holds it with a trailing backslash. `Path` comes in as the
// folder to show first.
bool SelectDisk(int DiskNumber, const std::string& Filename, std::string& Path);

}  // namespace setup
