// A TrueType font file for tests: the sfnt header, a table directory and a name
// table holding the family (id 1) and full name (id 4) as Windows (UTF-16BE)
// records and, with `mac_too`, a Macintosh record; `version` lets a test make
// the sfnt version something else.
#pragma once

#include <string>

namespace kovo_test {

std::string TrueType(const std::string& family, const std::string& full, bool mac_too = false,
                     unsigned version = 0x00010000);

}  // namespace kovo_test
