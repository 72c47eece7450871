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
#include "startup/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 3 == 2) kovo_fuzz::FixMessagesContent(input);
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
