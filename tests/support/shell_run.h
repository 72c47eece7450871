// Running the built programs through the shell, as the end-to-end tests do,
// and reading what they leave behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kovo_test {

struct ShellResult {
  int exit_code = -1;  // -1 when the command could not run or did not exit
  std::string output;  // standard output and error together
};

struct SeparateResult {
  int exit_code = -1;
  std::string out, err;  // standard output, standard error
};

// `s` as one word for /bin/sh, whatever it holds.
std::string Quote(const std::string& s);
// Runs `command` with /bin/sh and waits for it.
ShellResult Shell(const std::string& command);
// Runs `command` with /bin/sh, its standard output and error kept apart (in
// the files "out" and "err" of `dir`).
SeparateResult ShellApart(const std::string& command, const std::filesystem::path& dir);
// The bytes of a host file; "" when there is none.
std::string ReadFile(const std::filesystem::path& path);
// Writes `text` as the host file `path`, making its folders.
void WriteFile(const std::filesystem::path& path, const std::string& text);
// The lines of `text` that are not empty, without the CR of a CR LF end.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kovo_test
