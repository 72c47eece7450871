/*
 * Checks how font names are read from TrueType bytes and how the font table counts uses of a file.
 * The name checks work on strings built in memory and need no machine; the table checks write real
 * files into a temporary win95 machine and then add and remove them. In the table test the steps
 * depend on their order, since each block expects the reference count that the one before it left
 * behind.
 */
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "font_builder.h"
#include "platform/journal.h"
#include "platform/last_error.h"
#include "temp_machine.h"

namespace {

using namespace platform;
using kovo_test::TrueType;

TEST(FontNames, ComeFromTheNameTable) {
  FontNames n;
  ASSERT_TRUE(ReadFontNames(TrueType("Kovo Sans", "Kovo Sans Bold"), &n));
  EXPECT_EQ(n.face, "Kovo Sans");
  EXPECT_EQ(n.full, "Kovo Sans Bold");
  // The Windows record wins over the Macintosh one; a missing full name is the face.
  ASSERT_TRUE(ReadFontNames(TrueType("Kovo", "", true), &n));
  // n still holds the first font's names, so this also shows that a successful read replaces both
  // fields.
  EXPECT_EQ(n.face, "Kovo");
  EXPECT_EQ(n.full, "Kovo");
  // Not fonts: text, a truncated directory, a table pointing outside the file.
  EXPECT_FALSE(ReadFontNames("This is not a font at all", &n));
  EXPECT_FALSE(ReadFontNames(TrueType("Kovo", "Kovo", false, 0x12345678), &n));
  // 20 bytes cover the 12-byte header but only 8 of the 16 bytes of the first directory record.
  EXPECT_FALSE(ReadFontNames(TrueType("Kovo", "Kovo").substr(0, 20), &n));
  std::string bad = TrueType("Kovo", "Kovo");
  bad[24] = '\x7f';  // the name table's offset
  EXPECT_FALSE(ReadFontNames(bad, &n));
}

TEST(FontTable, AddAndRemoveCountReferences) {
  MachineOptions win95;
  win95.windows = "win95";
  kovo_test::TempMachine machine(win95);
  const auto fonts = machine.drive_c() / "WINDOWS" / "Fonts";
  std::ofstream(fonts / "kovo.ttf", std::ios::binary) << TrueType("Kovo Sans", "Kovo Sans Regular");
  std::ofstream(machine.drive_c() / "notfont.ttf", std::ios::binary) << "plain text";

  // A bare name is a file of the Fonts folder.
  EXPECT_EQ(AddFontResourceA("kovo.ttf"), 1);
  // The same file in another spelling must add a reference, not a second entry.
  EXPECT_EQ(AddFontResourceA("C:\\Windows\\FONTS\\KOVO.TTF"), 1);
  auto table = FontTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].file, "C:\\WINDOWS\\Fonts\\kovo.ttf");
  EXPECT_EQ(table[0].face, "Kovo Sans");
  EXPECT_EQ(table[0].full, "Kovo Sans Regular");
  EXPECT_EQ(table[0].references, 2);

  EXPECT_EQ(AddFontResourceA("C:\\notfont.ttf"), 0);
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
  EXPECT_EQ(AddFontResourceA("C:\\missing.ttf"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Neither failed add may leave an entry behind.
  EXPECT_EQ(FontTable().size(), 1u);

  EXPECT_TRUE(RemoveFontResourceA("kovo.ttf"));
  EXPECT_EQ(FontTable().at(0).references, 1);
  // The count goes 2, 1, and at 0 the entry itself disappears, so a third removal finds nothing.
  EXPECT_TRUE(RemoveFontResourceA("C:\\WINDOWS\\Fonts\\kovo.ttf"));
  EXPECT_TRUE(FontTable().empty());
  EXPECT_FALSE(RemoveFontResourceA("kovo.ttf"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  BroadcastFontChange();
  auto journal = ReadJournal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "WM_FONTCHANGE");
}

}  // namespace
