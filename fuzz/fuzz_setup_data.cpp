// LoadSetupData on arbitrary bytes: any input either loads or raises a
// setup::Exception; nothing else may happen.
//
// Input: a mode byte, then
//   0: the setup data as it stands (ID, blocks, everything checked);
//   1: a 16-bit length N, N bytes of block 1's content and the rest as block
//      2's content, framed here into the ID and two stored blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_framing.h"
#include "startup/setup_data.h"
#include "startup/setup_records.h"
#include "startup/version_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  setup::IsNT = (data[0] & 2) != 0;
  setup::WindowsVersion = setup::IsNT ? 0x04000000u | 1381 : 0x040A0000u | 1998;
  setup::NTServicePackLevel = setup::IsNT ? 0x0600 : 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    if (input.size() < 2) return 0;
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::uint8_t>(input[0]) | static_cast<std::uint8_t>(input[1]) << 8,
        input.size() - 2);
    std::string id(setup::SetupID);
    id.resize(setup::SetupIDSize, '\0');
    input = id + kovo_fuzz::FrameBlock(std::string_view(input).substr(2, n), false) +
            kovo_fuzz::FrameBlock(std::string_view(input).substr(2 + n), false);
  }
  setup::TMemorySourceStream source(
      {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  try {
    setup::LoadSetupDataFrom(source);
  } catch (const setup::Exception&) {
  }
  setup::FreeEntryLists();
  return 0;
}
