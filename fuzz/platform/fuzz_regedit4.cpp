// Fuzzes REGEDIT4 import. Any text is either refused with RegEdit4Error and
// changes nothing, or applied; what it leaves in the registry must export
// to text that imports back to exactly the same registry. Every input runs in
// a registry batch that is never committed, so each starts from the
// standard machine's registry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_machine.h"
#include "platform/regedit4.h"
#include "platform/registry.h"

namespace {

std::string g_standard;  // the export of the untouched registry

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "fuzz_regedit4: %s\n--- before\n%s\n--- after\n%s\n", what, a.c_str(),
               b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovo_fuzz::UseFuzzMachine("regedit4");
  platform::RegistryAsSystem system;
  g_standard = platform::ExportRegEdit4();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Access checks would refuse keys the fuzzer names; the parser is the target.
  platform::RegistryAsSystem system;
  platform::RegistryBatch scratch;
  try {
    platform::ImportRegEdit4(text);
  } catch (const platform::RegEdit4Error& e) {
    // Text that fails its check never reaches the registry; only a failure
    // while applying ("cannot create key ...") is worth the export.
    if (std::string_view(e.what()).find(": cannot ") == std::string_view::npos) return 0;
    const std::string after = platform::ExportRegEdit4();
    if (after != g_standard) Fail("a refused import changed the registry", g_standard, after);
    return 0;
  }
  const std::string first = platform::ExportRegEdit4();
  try {
    platform::ImportRegEdit4(first);
  } catch (const platform::RegEdit4Error& e) {
    Fail(e.what(), first, "(import of the export refused)");
  }
  const std::string second = platform::ExportRegEdit4();
  if (second != first) Fail("export, import, export is not stable", first, second);
  return 0;
}
