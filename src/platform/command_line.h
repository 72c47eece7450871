// Windows command lines: splitting one into arguments and quoting arguments back
// into one, by the rules of CommandLineToArgvW (and the C run-time of the era).
//
// Splitting:
//   - arguments are separated by blanks (space or tab);
//   - the first argument, the program name, is special: when it starts with '"'
//     it runs to the next '"' (backslashes are plain characters in it), else to
//     the next blank;
//   - in every later argument, 2n backslashes followed by '"' give n backslashes
//     and the '"' opens or closes a quoted part; 2n+1 backslashes followed by '"'
//     give n backslashes and a literal '"'; backslashes not followed by '"' are
//     plain characters;
//   - inside a quoted part, '""' gives one literal '"' and ends the quoted part;
//   - a quoted part may be empty ("" is an empty argument) and may sit in the
//     middle of an argument (a"b c"d is the one argument "ab cd").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments of `command_line`, program name first; empty when the line is
// empty or blank.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// One argument written so that SplitCommandLine reads it back unchanged (as a
// later argument): as it stands when it is not empty and holds no blank or '"',
// else in quotes with its backslashes and quotes escaped.
std::string QuoteArgument(std::string_view argument);

// The inverse of SplitCommandLine: the program name in quotes when it holds a
// blank (a program name cannot contain '"'), then every argument through
// QuoteArgument, separated by one space.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform
