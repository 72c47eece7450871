/*
 * Builds a font image in memory with a name table as its only table. The records are gathered
 * first, because their number fixes where the strings start; the strings then collect beside the
 * records and are appended last.
 */
#include "font_builder.h"

#include <vector>

namespace kovo_test {

static void Be16(std::string& s, unsigned v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
static void Be32(std::string& s, unsigned v) {
  Be16(s, v >> 16);
  Be16(s, v & 0xffff);
}

std::string TrueType(const std::string& family, const std::string& full, bool mac_too,
                     unsigned version) {
  struct Rec {
    unsigned platform, encoding, language, id;
    std::string bytes;
  };
  // Puts a zero byte before each character, which is right for ASCII names.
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
  // The strings start after the 6-byte header and 12 bytes per record: 42 for three records.
  Be16(name, static_cast<unsigned>(6 + 12 * recs.size()));
  for (const Rec& r : recs) {
    Be16(name, r.platform);
    Be16(name, r.encoding);
    Be16(name, r.language);
    Be16(name, r.id);
    Be16(name, static_cast<unsigned>(r.bytes.size()));
    // The offset is the length collected so far, so it must be written before this record's bytes
    // are added.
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

}  // namespace kovo_test
