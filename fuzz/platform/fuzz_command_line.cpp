// Fuzzes the command-line splitter and its inverse. A line splits into
// arguments that join back into a line splitting the same way; and any list
// of arguments (cut from the input at NUL bytes) joins into a line that
// splits back into exactly that list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "fuzz_command_line: %s: [%s]\n", what, line.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> args = platform::SplitCommandLine(input);
  const std::string line = platform::JoinCommandLine(args);
  if (platform::SplitCommandLine(line) != args) Fail("split, join, split differs", line);

  // A list of arguments: a program name cannot hold '"', so it loses them.
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= input.size()) {
    size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos) nul = input.size();
    list.emplace_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  std::erase(list[0], '"');
  const std::string joined = platform::JoinCommandLine(list);
  std::vector<std::string> back = platform::SplitCommandLine(joined);
  if (back != list) Fail("join, split differs", joined);
  for (size_t k = 1; k < list.size(); ++k)
    if (platform::SplitCommandLine("p " + platform::QuoteArgument(list[k])) !=
        std::vector<std::string>{"p", list[k]})
      Fail("a quoted argument does not read back", list[k]);
  return 0;
}
