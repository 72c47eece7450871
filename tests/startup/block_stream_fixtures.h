// Helpers for damaged-input tests of the readers: bytes of a block or of a
// whole file, a byte flipped, and the CRCs re-fixed so that a damage reaches
// the check it aims at instead of the first CRC in its way.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>

#include "block_writer.h"
#include "startup/source_stream.h"

namespace kovo_test {

inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::uint32_t LoadU32(const std::string& s, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(s[at])} |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 3])} << 24;
}

inline void StoreU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

inline std::uint32_t Crc(const std::string& s, std::size_t at, std::size_t len) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data() + at), static_cast<uInt>(len)));
}

inline std::string Flip(std::string s, std::size_t at, std::uint8_t mask = 0x01) {
  s[at] = static_cast<char>(s[at] ^ mask);
  return s;
}

// Recomputes the header CRC and every chunk CRC of the block at `at`, using
// the sizes its header now holds (chunks that no longer fit are left alone).
inline std::string RefixBlock(std::string s, std::size_t at = 0) {
  StoreU32(s, at, Crc(s, at + 4, 8));
  const auto compressed = static_cast<std::int32_t>(LoadU32(s, at + 4));
  const auto stored = static_cast<std::int32_t>(LoadU32(s, at + 8));
  std::int64_t left = compressed == -1 ? stored : compressed;
  std::size_t pos = at + 12;
  while (left > 0 && pos + 4 <= s.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, 4096));
    if (pos + 4 + n > s.size()) break;
    StoreU32(s, pos, Crc(s, pos + 4, n));
    pos += 4 + n;
    left -= static_cast<std::int64_t>(n);
  }
  return s;
}

// Content that compresses a little but not to nothing.
inline std::string SampleContent(std::size_t n, std::uint32_t seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>((i % 7 == 0) ? 'a' + (seed >> 16) % 26 : 'k');
  }
  return s;
}

// Content that does not compress.
inline std::string RandomContent(std::size_t n, std::uint32_t seed = 7) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s[i] = static_cast<char>(seed >> 24);
  }
  return s;
}

}  // namespace kovo_test
