/*
 * Provides the folder and drive pictures and the larger disk picture, drawn from text tables in
 * which each letter is a pixel. ColorOf turns a letter into its colour and Render paints a 16 by
 * 16 table into an image. NfcBitmap chooses the table through ArtOf, renders it at the first
 * request and keeps the image. DiskImageBitmap likewise builds its picture once, at double size
 * and with a solid colour for the empty cells. DriveBitmapFor picks the picture that suits a drive
 * type.
 */
#include "wizard/nfc_bitmaps.h"

#include <array>
#include <map>

#include "platform/drives.h"

namespace setup {

namespace {

using Art = std::array<const char*, 16>;

// clang-format off

constexpr Art kClosedFolder = {
    "................",
    "................",
    "..kkkkk.........",
    ".kyywyyk........",
    "kyyyyyyykkkkkkk.",
    "kwwwwwwwwwwwwwyk",
    "kwyyyyyyyyyyyyok",
    "kwyyyyyyyyyyyyok",
    "kwyyyyyyyyyyyyok",
    "kwyyyyyyyyyyyyok",
    "kwyyyyyyyyyyyyok",
    "kwyyyyyyyyyyyyok",
    "kooooooooooooook",
    "kkkkkkkkkkkkkkkk",
    "................",
    "................",
};

// Each Art table needs 16 strings of 16 letters. The type fixes only the number of strings: a
// missing one would be a null pointer, and a short one would make Render read past its end.
constexpr Art kOpenFolder = {
    "................",
    "................",
    "..kkkkk.........",
    ".kyywyyk........",
    "kyyyyyyykkkkkk..",
    "kwyyyyyyyyyyyk..",
    "kwyykkkkkkkkkkkk",
    "kwykwwwwwwwwwwyk",
    "kwykyyyyyyyyyyk.",
    "kwkwyyyyyyyyyok.",
    "kwkyyyyyyyyyyk..",
    "kkwyyyyyyyyyok..",
    "kkyyyyyyyyyyk...",
    "kkkkkkkkkkkkk...",
    "................",
    "................",
};

// Has the outline of kOpenFolder but a white front instead of a yellow one, which sets the current
// folder apart from its parents in the directory list.
constexpr Art kCurrentFolder = {
    "................",
    "................",
    "..kkkkk.........",
    ".kyywyyk........",
    "kyyyyyyykkkkkk..",
    "kwyyyyyyyyyyyk..",
    "kwyykkkkkkkkkkkk",
    "kwykwwwwwwwwwwwk",
    "kwykwwwwwwwwwwk.",
    "kwkwwwwwwwwwwwk.",
    "kwkwwwwwwwwwwk..",
    "kkwwwwwwwwwwwk..",
    "kkwwwwwwwwwwk...",
    "kkkkkkkkkkkkk...",
    "................",
    "................",
};

// Stands for removable drives in general, since DriveBitmapFor goes by the drive type alone.
constexpr Art kFloppy = {
    "................",
    "kkkkkkkkkkkkkkk.",
    "kbbkwwwwwwwkbbk.",
    "kbbkwwwwwwwkbbk.",
    "kbbkwwwwwwwkbbk.",
    "kbbkwwwwwwwkbbk.",
    "kbbbkkkkkkkbbbk.",
    "kbbbbbbbbbbbbbk.",
    "kbbsssssssssbbk.",
    "kbbsssssssssbbk.",
    "kbbsskkksssbbbk.",
    "kbbsskkksssbbbk.",
    "kbbsskkksssbbbk.",
    ".kbsssssssssbbk.",
    "..kkkkkkkkkkkkk.",
    "................",
};

// Serves fixed drives and also the types DriveBitmapFor does not name.
constexpr Art kHard = {
    "................",
    "................",
    "................",
    "................",
    "................",
    "..kkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwgk.",
    "kwwwwwwwwwwwgkk.",
    "kkkkkkkkkkkkkgk.",
    "kssssssssssskgk.",
    "kssssssssllskk..",
    "kgggggggggggk...",
    "kkkkkkkkkkkkk...",
    "................",
    "................",
    "................",
};

// The drive box is that of kHard moved up three rows, which makes room for the lines below it.
constexpr Art kNetwork = {
    "................",
    "................",
    "..kkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwgk.",
    "kwwwwwwwwwwwgkk.",
    "kkkkkkkkkkkkkgk.",
    "kssssssssssskgk.",
    "kssssssssllskk..",
    "kgggggggggggk...",
    "kkkkkkkkkkkkk...",
    "......kgk.......",
    "......kgk.......",
    "kkkkkkkgkkkkkkk.",
    "ggggggggggggggg.",
    "kkkkkkkkkkkkkkk.",
    "................",
};

// The only table that uses the letter c, cyan in ColorOf.
constexpr Art kCdRom = {
    "................",
    "................",
    "..kkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwgk.",
    "kwwwwwwwwwwwgkk.",
    "kkkkkkkkkkkkkgk.",
    "ksskkkkkkkssskgk",
    "kssssssssssskgk.",
    "kssssssssllskk..",
    "kgggggggggggk...",
    "kkkkkkkkkkkkk...",
    "................",
    "....kkkkk.......",
    "...kcwwwck......",
    "...kwckcwk......",
    "....kkkkk.......",
};

constexpr Art kRam = {
    "................",
    "................",
    "................",
    "................",
    "..kkkkkkkkkkkk..",
    ".kggggggggggggk.",
    ".kgkkgkkgkkgkgk.",
    ".kgkkgkkgkkgkgk.",
    ".kggggggggggggk.",
    ".kgwwwwwwwwwwgk.",
    "..kkkkkkkkkkkk..",
    "..k.k.k.k.k.k...",
    "................",
    "................",
    "................",
    "................",
};

// Drawn at half size: each letter becomes a block of 2 by 2 pixels in the 48 by 48 picture. Its
// dots do not end up transparent as in the Art tables but pure blue, so blue must not be used for
// the drawing itself.
constexpr std::array<const char*, 24> kDiskImage = {
    "........................",
    ".kkkkkkkkkkkkkkkkkkkkk..",
    ".kddddksssssskkkskdddkk.",
    ".kddddksssssskkkskddddk.",
    ".kddddksssssskkkskddddk.",
    ".kddddksssssskkkskddddk.",
    ".kddddksssssskkkskddddk.",
    ".kddddksssssskkkskddddk.",
    ".kddddksssssssssskddddk.",
    ".kddddkkkkkkkkkkkkddddk.",
    ".kddddddddddddddddddddk.",
    ".kddddddddddddddddddddk.",
    ".kddkkkkkkkkkkkkkkkkddk.",
    ".kddkwwwwwwwwwwwwwwkddk.",
    ".kddkwwwwwwwwwwwwwwkddk.",
    ".kddkwggggggggggggwkddk.",
    ".kddkwwwwwwwwwwwwwwkddk.",
    ".kddkwggggggggggggwkddk.",
    ".kddkwwwwwwwwwwwwwwkddk.",
    ".kkkkwggggggggggggwkddk.",
    ".kkkkwwwwwwwwwwwwwwkddk.",
    ".kddkwwwwwwwwwwwwwwkddk.",
    ".kkkkkkkkkkkkkkkkkkkkkk.",
    "........................",
};
// clang-format on

QRgb ColorOf(char c) {
  // One palette serves the tables of both sizes, so a changed colour shows in each picture using
  // that letter. The letters b and d give the same dark grey.
  switch (c) {
    case 'k':
      return qRgb(0, 0, 0);
    case 'w':
      return qRgb(255, 255, 255);
    case 'y':
      return qRgb(255, 255, 0);
    case 'o':
      return qRgb(128, 128, 0);
    case 's':
      return qRgb(192, 192, 192);
    case 'g':
      return qRgb(128, 128, 128);
    case 'b':
      return qRgb(64, 64, 64);
    case 'l':
      return qRgb(0, 255, 0);
    case 'c':
      return qRgb(0, 255, 255);
    case 'd':
      return qRgb(64, 64, 64);
    default:
      // The dot lands here and becomes fully transparent. So does an unknown letter, which means
      // that a typing slip in a table shows as a hole and not as an error.
      return qRgba(0, 0, 0, 0);
  }
}

QImage Render(const Art& art) {
  // The format needs an alpha channel for the transparent pixels. A new QImage holds undefined
  // contents, so the loops set all 256 pixels, including the empty ones.
  QImage image(16, 16, QImage::Format_ARGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, ColorOf(art[static_cast<std::size_t>(y)][x]));
  return image;
}

const Art& ArtOf(TNfcBitmap which) {
  // There is no default case, so compilers can warn when a new picture is added to the enum but
  // not here. The return after the switch serves only values outside the enum.
  switch (which) {
    case TNfcBitmap::ClosedFolder:
      return kClosedFolder;
    case TNfcBitmap::OpenFolder:
      return kOpenFolder;
    case TNfcBitmap::CurrentFolder:
      return kCurrentFolder;
    case TNfcBitmap::Floppy:
      return kFloppy;
    case TNfcBitmap::Hard:
      return kHard;
    case TNfcBitmap::Network:
      return kNetwork;
    case TNfcBitmap::CdRom:
      return kCdRom;
    case TNfcBitmap::Ram:
      return kRam;
  }
  return kClosedFolder;
}

}  // namespace

// Renders each picture at most once. The returned reference stays valid, because a std::map does
// not move its entries when others are added.
const QImage& NfcBitmap(TNfcBitmap which) {
  static std::map<TNfcBitmap, QImage> cache;
  auto it = cache.find(which);
  if (it == cache.end()) it = cache.emplace(which, Render(ArtOf(which))).first;
  return it->second;
}

// A value outside the enum gives an empty name, whereas ArtOf falls back to the closed folder.
std::string NfcBitmapName(TNfcBitmap which) {
  switch (which) {
    case TNfcBitmap::ClosedFolder:
      return "NFC_CLOSEDFOLDER";
    case TNfcBitmap::OpenFolder:
      return "NFC_OPENFOLDER";
    case TNfcBitmap::CurrentFolder:
      return "NFC_CURRENTFOLDER";
    case TNfcBitmap::Floppy:
      return "NFC_FLOPPY";
    case TNfcBitmap::Hard:
      return "NFC_HARD";
    case TNfcBitmap::Network:
      return "NFC_NETWORK";
    case TNfcBitmap::CdRom:
      return "NFC_CDROM";
    case TNfcBitmap::Ram:
      return "NFC_RAM";
  }
  return {};
}

const vcl::TBitmap& DiskImageBitmap() {
  // The lambda runs once, at the first call, and later calls return the same bitmap.
  static const vcl::TBitmap bitmap = [] {
    vcl::TBitmap b(48, 48);
    QImage& img = b.Image();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        // Halving the coordinates doubles the drawing: pixels 46 and 47 both read cell 23, the
        // last one.
        const char c = kDiskImage[static_cast<std::size_t>(y / 2)][x / 2];
        // The dot is caught before ColorOf, which would make it transparent. The blue must match
        // the colour that TNewDiskForm::DiskPaintBoxPaint leaves out, or a blue frame would show
        // around the disk.
        img.setPixel(x, y, c == '.' ? qRgb(0, 0, 255) : ColorOf(c));
      }
    return b;
  }();
  return bitmap;
}

// Takes the value GetDriveTypeA returns. Unknown and missing drives get the hard disk picture
// through the default case, so a caller always has something to draw.
TNfcBitmap DriveBitmapFor(unsigned drive_type) {
  switch (drive_type) {
    case platform::DRIVE_REMOVABLE:
      return TNfcBitmap::Floppy;
    case platform::DRIVE_REMOTE:
      return TNfcBitmap::Network;
    case platform::DRIVE_CDROM:
      return TNfcBitmap::CdRom;
    case platform::DRIVE_RAMDISK:
      return TNfcBitmap::Ram;
    default:
      return TNfcBitmap::Hard;
  }
}

}  // namespace setup
