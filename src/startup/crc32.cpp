#include "startup/crc32.h"

#include <array>

namespace setup {

namespace {

std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

std::uint32_t UpdateCRC32(std::uint32_t CurCRC, const void* Buf, std::size_t Len) {
  static const std::array<std::uint32_t, 256> table = MakeTable();
  const auto* p = static_cast<const std::uint8_t*>(Buf);
  for (std::size_t i = 0; i < Len; ++i) CurCRC = table[(CurCRC ^ p[i]) & 0xFF] ^ (CurCRC >> 8);
  return CurCRC;
}

std::uint32_t GetCRC32(const void* Buf, std::size_t Len) {
  return ~UpdateCRC32(0xFFFFFFFFu, Buf, Len);
}

}  // namespace setup
