// Helpers of the fuzz targets: valid framing around fuzzed bytes, so that
// mutations reach the parsers behind the CRC checks instead of stopping there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "startup/crc32.h"

namespace kovo_fuzz {

inline void PutU32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

inline void SetU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A block whose chunks carry `data`: stored (the data is the content) or
// compressed (the data should be a zlib stream).
inline std::string FrameBlock(std::string_view data, bool compressed) {
  std::string sizes;
  PutU32(sizes, compressed ? static_cast<std::uint32_t>(data.size()) : 0xFFFFFFFFu);
  PutU32(sizes, compressed ? 0 : static_cast<std::uint32_t>(data.size()));
  std::string out;
  PutU32(out, setup::GetCRC32(sizes.data(), sizes.size()));
  out += sizes;
  for (std::size_t pos = 0; pos < data.size(); pos += 4096) {
    std::string_view chunk = data.substr(pos, 4096);
    PutU32(out, setup::GetCRC32(chunk.data(), chunk.size()));
    out += chunk;
  }
  return out;
}

}  // namespace kovo_fuzz
