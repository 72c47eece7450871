// LoadSetupMessages on arbitrary bytes; formatting the loaded texts too.
//
// Input: a mode byte, then
//   0: the messages data as it stands;
//   1: the content, framed here into a stored block;
//   2: the content with its size fields and both CRCs made right, framed, so
//      mutations reach the length table and the texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_framing.h"
#include "startup/crc32.h"
#include "startup/messages.h"

namespace {

void FixContent(std::string& c) {
  if (c.size() < setup::MessagesTextsStart) return;
  const auto total = static_cast<std::uint32_t>(c.size());
  kovo_fuzz::SetU32(c, 68, total);
  kovo_fuzz::SetU32(c, 72, ~total);
  kovo_fuzz::SetU32(c, 80, setup::GetCRC32(c.data() + 88, 360));
  // The texts' CRC over the stored lengths, as far as they fit.
  std::uint32_t gap = static_cast<std::uint8_t>(c[76]) | static_cast<std::uint8_t>(c[77]) << 8;
  gap = std::min<std::uint32_t>(gap, total - setup::MessagesTextsStart);
  kovo_fuzz::SetU32(c, 76, gap);
  std::size_t pos = setup::MessagesTextsStart + gap;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < setup::SetupMessageCount; ++i) {
    const auto len = static_cast<std::int16_t>(static_cast<std::uint8_t>(c[88 + 2 * i]) |
                                               static_cast<std::uint8_t>(c[89 + 2 * i]) << 8);
    if (len < 1 || static_cast<std::size_t>(len) > c.size() - pos) break;
    crc = setup::UpdateCRC32(crc, c.data() + pos, static_cast<std::size_t>(len));
    pos += static_cast<std::size_t>(len);
  }
  kovo_fuzz::SetU32(c, 84, ~crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 3 == 2) FixContent(input);
  if (data[0] % 3 != 0) input = kovo_fuzz::FrameBlock(input, false);
  setup::TMemorySourceStream source(
      {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  try {
    setup::LoadSetupMessagesFrom(source);
    for (int i = 0; i < setup::SetupMessageCount; ++i)
      setup::FmtSetupMessage(static_cast<setup::TSetupMessageID>(i), {"a", "b", "c"});
  } catch (const setup::Exception&) {
  }
  setup::FreeSetupMessages();
  return 0;
}
