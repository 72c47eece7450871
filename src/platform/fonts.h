// Fonts on the simulated machine: the font table of the running session, as
// AddFontResource and RemoveFontResource keep it, and the font-change
// broadcast.
//
// The table lives in <root>/fonttable.txt, one line per added font file:
// "<full Windows path>\t<face name>\t<full name>\t<references>". A font file is
// read when it is added: a TrueType or OpenType file (also the first font of a
// collection) gives its face name from the name table; any other file is
// refused, as Windows refuses a file that is not a font.
#pragma once

#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr UINT WM_FONTCHANGE = 0x001D;

// The names of a TrueType/OpenType font file.
struct FontNames {
  std::string face;  // the family name (name id 1)
  std::string full;  // the full name (name id 4); the face name when it has none
};

// Reads the name table of font file data. False when the bytes are no
// TrueType/OpenType font or carry no family name.
bool ReadFontNames(const std::string& data, FontNames* names);

// Adds the font file `lpFileName` to the font table and returns the number of
// fonts added (1), or 0 with the last error:
//   ERROR_FILE_NOT_FOUND (or the path's error)  no such file
//   ERROR_BAD_FORMAT                            the file is not a font
// A name without a folder is looked for in the Fonts folder of the Windows
// directory. Adding a file again counts one more reference.
int AddFontResourceA(const char* lpFileName);

// Drops one reference to the font file in the table (the file's name
// resolved as for AddFontResourceA); the entry goes with the last one. FALSE
// with ERROR_FILE_NOT_FOUND when the file is not in the table.
BOOL RemoveFontResourceA(const char* lpFileName);

// One entry of the font table.
struct FontTableEntry {
  std::string file;  // full Windows path
  std::string face;
  std::string full;
  int references = 0;
};
std::vector<FontTableEntry> FontTable();

// The broadcast that tells every top-level window the font table changed
// (SendNotifyMessage to HWND_BROADCAST): the machine has no other windows, so
// it is recorded in the journal as "WM_FONTCHANGE".
void BroadcastFontChange();

}  // namespace platform
