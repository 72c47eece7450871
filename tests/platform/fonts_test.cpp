#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/journal.h"
#include "platform/last_error.h"
#include "temp_machine.h"

namespace {

using namespace platform;

void Be16(std::string& s, unsigned v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
void Be32(std::string& s, unsigned v) {
  Be16(s, v >> 16);
  Be16(s, v & 0xffff);
}

// A TrueType file with a table directory and a name table holding the family
// (id 1) and full name (id 4) as Windows (UTF-16BE) and, optionally, Macintosh
// records; `tag` lets a test make the sfnt version something else.
std::string TrueType(const std::string& family, const std::string& full, bool mac_too = false,
                     unsigned version = 0x00010000) {
  struct Rec {
    unsigned platform, encoding, language, id;
    std::string bytes;
  };
  auto utf16 = [](const std::string& a) {
    std::string u;
    for (char c : a) {
      u += '\0';
      u += c;
    }
    return u;
  };
  std::vector<Rec> recs;
  if (mac_too) recs.push_back({1, 0, 0, 1, "Mac " + family});
  recs.push_back({3, 1, 0x409, 1, utf16(family)});
  if (!full.empty()) recs.push_back({3, 1, 0x409, 4, utf16(full)});
  std::string name, strings;
  Be16(name, 0);
  Be16(name, static_cast<unsigned>(recs.size()));
  Be16(name, static_cast<unsigned>(6 + 12 * recs.size()));
  for (const Rec& r : recs) {
    Be16(name, r.platform);
    Be16(name, r.encoding);
    Be16(name, r.language);
    Be16(name, r.id);
    Be16(name, static_cast<unsigned>(r.bytes.size()));
    Be16(name, static_cast<unsigned>(strings.size()));
    strings += r.bytes;
  }
  name += strings;
  std::string font;
  Be32(font, version);
  Be16(font, 1);  // one table
  Be16(font, 16);
  Be16(font, 0);
  Be16(font, 0);
  font += "name";
  Be32(font, 0);
  Be32(font, 12 + 16);
  Be32(font, static_cast<unsigned>(name.size()));
  return font + name;
}

TEST(FontNames, ComeFromTheNameTable) {
  FontNames n;
  ASSERT_TRUE(ReadFontNames(TrueType("Kovo Sans", "Kovo Sans Bold"), &n));
  EXPECT_EQ(n.face, "Kovo Sans");
  EXPECT_EQ(n.full, "Kovo Sans Bold");
  // The Windows record wins over the Macintosh one; a missing full name is the face.
  ASSERT_TRUE(ReadFontNames(TrueType("Kovo", "", true), &n));
  EXPECT_EQ(n.face, "Kovo");
  EXPECT_EQ(n.full, "Kovo");
  // Not fonts: text, a truncated directory, a table pointing outside the file.
  EXPECT_FALSE(ReadFontNames("This is not a font at all", &n));
  EXPECT_FALSE(ReadFontNames(TrueType("Kovo", "Kovo", false, 0x12345678), &n));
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
  EXPECT_EQ(FontTable().size(), 1u);

  EXPECT_TRUE(RemoveFontResourceA("kovo.ttf"));
  EXPECT_EQ(FontTable().at(0).references, 1);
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
