// The pictures of the setup forms, drawn for this program as pixel art: the
// 16 x 16 folders and drives of the directory list and the drive box, and the
// disk of the insert-disk dialog.
#pragma once

#include <QImage>
#include <string>

#include "vcl/graphics.h"

namespace setup {

enum class TNfcBitmap {
  ClosedFolder,
  OpenFolder,
  CurrentFolder,
  Floppy,
  Hard,
  Network,
  CdRom,
  Ram
};

// The picture (ARGB, transparent outside the shape); built once.
const QImage& NfcBitmap(TNfcBitmap which);
// The resource name of a picture ("NFC_CLOSEDFOLDER", ...).
std::string NfcBitmapName(TNfcBitmap which);
// "DISKIMAGE", the picture of the insert-disk dialog: 48 x 48, pure blue
// (0, 0, 255) where the dialog's background shows through.
const vcl::TBitmap& DiskImageBitmap();

// The drive picture for a GetDriveTypeA type.
TNfcBitmap DriveBitmapFor(unsigned drive_type);

}  // namespace setup
