// The standard reflected CRC-32 (polynomial EDB88320), the same that zlib computes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace setup {

// Runs the table-driven update over `Len` bytes, without preset or complement.
std::uint32_t UpdateCRC32(std::uint32_t CurCRC, const void* Buf, std::size_t Len);
// The complement of UpdateCRC32 started from FFFFFFFF.
std::uint32_t GetCRC32(const void* Buf, std::size_t Len);

}  // namespace setup
