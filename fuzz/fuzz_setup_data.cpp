// LoadSetupData on arbitrary bytes: any input either loads or raises a
// setup::Exception; nothing else may happen.
#include <cstddef>
#include <cstdint>

#include "startup/setup_data.h"
#include "startup/setup_records.h"
#include "startup/version_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setup::IsNT = true;
  setup::WindowsVersion = 0x04000000u | 1381;
  setup::NTServicePackLevel = 0x0600;
  setup::TMemorySourceStream source({data, size});
  try {
    setup::LoadSetupDataFrom(source);
  } catch (const setup::Exception&) {
  }
  setup::FreeEntryLists();
  return 0;
}
