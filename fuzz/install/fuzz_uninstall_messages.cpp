// LoadSetupMessagesFromRaw: the uninstaller's messages, read back from the
// bytes the install step appended to it (or from its ".msg").
//
// Input: a mode byte, then the content: even as it stands, odd with its size
// fields and CRCs made right, so mutations reach the length table and texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../fuzz_framing.h"
#include "startup/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) kovo_fuzz::FixMessagesContent(input);
  try {
    setup::LoadSetupMessagesFromRaw(
        {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  } catch (const setup::Exception&) {
  }
  setup::FreeSetupMessages();
  return 0;
}
