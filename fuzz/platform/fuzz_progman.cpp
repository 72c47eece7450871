// Fuzzes Program Manager's command language on an NT 3.51 machine: any text
// sent as a DDE execute is carried out or refused, and afterwards every group
// Program Manager lists has a valid name and answers its own group request
// with its name and item count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_machine.h"
#include "platform/progman.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_progman: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::MachineOptions options;
  options.windows = "nt351";
  kovo_fuzz::UseFuzzMachine("progman", options);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::ProgramManager pm;
  pm.Execute(text);
  for (const platform::ProgmanGroup& g : platform::ProgmanGroups()) {
    if (g.name.empty() || g.name.find_first_of("\\\"") != std::string::npos)
      Fail("a group with a name it should have refused: [" + g.name + "]");
    const auto info = pm.Request(g.name);
    if (!info) Fail("no answer for the listed group [" + g.name + "]");
    const std::string head = "\"" + g.name + "\",";
    if (info->compare(0, head.size(), head) != 0) Fail("answer does not start with the name");
    const std::size_t count_at = info->find(',', head.size()) + 1;
    if (std::atoi(info->c_str() + count_at) != static_cast<int>(g.items.size()))
      Fail("item count differs for [" + g.name + "]");
  }
  // Keep the machine small: the groups this input made go again.
  for (const platform::ProgmanGroup& g : platform::ProgmanGroups())
    if (g.name != "Main" && g.name != "Accessories" && g.name != "Startup")
      pm.Execute("[DeleteGroup(\"" + g.name + "\"," + (g.common ? "1" : "0") + ")]");
  return 0;
}
