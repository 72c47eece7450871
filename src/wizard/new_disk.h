// The insert-disk dialog and the disk prompt of the file extraction.
//
// SelectDisk shows TNewDiskForm when someone can answer it. With KOVO_DISKS
// set, or when nobody can see the dialog, the unattended prompt answers
// instead (TUnattendedDiskPrompt: the folders of KOVO_DISKS, else cancel, the
// exit question taken as answered Yes), so a run never waits.
#pragma once

#include <string>

#include "startup/services.h"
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

// The disk prompt of the services object: SelectDisk.
class TNewDiskPrompt : public TDiskPrompt {
 public:
  bool SelectDisk(int disk_number, const std::string& filename, std::string& path) override;
};

}  // namespace setup
