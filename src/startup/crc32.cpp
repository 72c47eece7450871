#include "startup/crc32.h"

#include <zlib.h>

namespace setup {

// zlib's CRC-32 is the same polynomial and works on several bytes at a time;
// it presets and complements, which the two complements here undo.
std::uint32_t UpdateCRC32(std::uint32_t CurCRC, const void* Buf, std::size_t Len) {
  return ~static_cast<std::uint32_t>(
      crc32_z(~CurCRC & 0xFFFFFFFFu, static_cast<const Bytef*>(Buf), Len));
}

std::uint32_t GetCRC32(const void* Buf, std::size_t Len) {
  return ~UpdateCRC32(0xFFFFFFFFu, Buf, Len);
}

}  // namespace setup
