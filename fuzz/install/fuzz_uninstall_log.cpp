// ParseUninstallLog (the uninstaller's bounded reader of uninsNNN.dat) on
// arbitrary bytes, and the strings of every record it accepts.
//
// Input: a mode byte, then the file's bytes:
//   even: as they stand;
//   odd:  with the header CRC, the blocks' sizes and CRCs and EndOffset made
//         right, so mutations reach the records and their strings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../fuzz_framing.h"
#include "install/uninstall_log.h"
#include "startup/crc32.h"

namespace {

std::uint32_t GetU32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(s[at + i])} << (8 * i);
  return v;
}

void FixFraming(std::string& s) {
  constexpr std::size_t kHeader = setup::UninstallLogHeaderSize;
  if (s.size() < kHeader) return;
  std::size_t pos = kHeader;
  while (s.size() - pos > 12) {
    std::uint32_t size = GetU32(s, pos) % setup::UninstallLogBlockSize + 1;
    if (size > s.size() - pos - 12) size = static_cast<std::uint32_t>(s.size() - pos - 12);
    kovo_fuzz::SetU32(s, pos, size);
    kovo_fuzz::SetU32(s, pos + 4, ~size);
    kovo_fuzz::SetU32(s, pos + 8, setup::GetCRC32(s.data() + pos + 12, size));
    pos += 12 + size;
  }
  kovo_fuzz::SetU32(s, 328, static_cast<std::uint32_t>(pos));
  kovo_fuzz::SetU32(s, 444, setup::GetCRC32(s.data(), 444));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) FixFraming(input);
  setup::TUninstallLog log;
  try {
    setup::ParseUninstallLog(input, log);
    for (const setup::TUninstallRec& rec : log.Records) setup::DecodeUninstallStrings(rec.Data);
  } catch (const setup::EUninstallDataCorrupted&) {
  }
  return 0;
}
