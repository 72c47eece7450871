// Fuzzes the font file reader (TrueType/OpenType name tables): any bytes give
// names or a refusal, never a read outside them; names found are not empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::FontNames names;
  if (platform::ReadFontNames(std::string(reinterpret_cast<const char*>(data), size), &names) &&
      (names.face.empty() || names.full.empty()))
    std::abort();
  return 0;
}
