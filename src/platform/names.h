// How the machine compares the names of files, keys, sections and variables:
// ASCII letters fold to upper case, every other byte compares as it is.
#pragma once

#include <string>
#include <string_view>

namespace platform {

char FoldUpper(char c);
std::string UpperName(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform
