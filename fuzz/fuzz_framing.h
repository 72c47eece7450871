// Helpers of the fuzz targets: valid framing around fuzzed bytes, so that
// mutations reach the parsers behind the CRC checks instead of stopping there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/crc32.h"
#include "startup/messages.h"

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

// Messages content with its size fields and both CRCs made right, so
// mutations reach the length table and the texts.
inline void FixMessagesContent(std::string& c) {
  if (c.size() < setup::MessagesTextsStart) return;
  const auto total = static_cast<std::uint32_t>(c.size());
  SetU32(c, 68, total);
  SetU32(c, 72, ~total);
  SetU32(c, 80, setup::GetCRC32(c.data() + 88, 360));
  // The texts' CRC over the stored lengths, as far as they fit.
  std::uint32_t gap = static_cast<std::uint8_t>(c[76]) | static_cast<std::uint8_t>(c[77]) << 8;
  gap = std::min<std::uint32_t>(gap, total - setup::MessagesTextsStart);
  SetU32(c, 76, gap);
  std::size_t pos = setup::MessagesTextsStart + gap;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < setup::SetupMessageCount; ++i) {
    const auto len = static_cast<std::int16_t>(static_cast<std::uint8_t>(c[88 + 2 * i]) |
                                               static_cast<std::uint8_t>(c[89 + 2 * i]) << 8);
    if (len < 1 || static_cast<std::size_t>(len) > c.size() - pos) break;
    crc = setup::UpdateCRC32(crc, c.data() + pos, static_cast<std::size_t>(len));
    pos += static_cast<std::size_t>(len);
  }
  SetU32(c, 84, ~crc);
}

}  // namespace kovo_fuzz
