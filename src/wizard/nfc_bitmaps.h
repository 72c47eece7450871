// The folder and drive pictures of the directory list and the drive box,
// drawn for this program as 16 x 16 pixel art.
#pragma once

#include <string>

#include <QImage>

namespace setup {

enum class TNfcBitmap { ClosedFolder, OpenFolder, CurrentFolder, Floppy, Hard, Network, CdRom, Ram };

// The picture (ARGB, transparent outside the shape); built once.
const QImage& NfcBitmap(TNfcBitmap which);
// The resource name of a picture ("NFC_CLOSEDFOLDER", ...).
std::string NfcBitmapName(TNfcBitmap which);
// The drive picture for a GetDriveTypeA type.
TNfcBitmap DriveBitmapFor(unsigned drive_type);

}  // namespace setup
