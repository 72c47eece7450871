// LoadSetupMessages on arbitrary bytes; formatting the loaded texts too.
#include <cstddef>
#include <cstdint>

#include "startup/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setup::TMemorySourceStream source({data, size});
  try {
    setup::LoadSetupMessagesFrom(source);
    for (int i = 0; i < setup::SetupMessageCount; ++i)
      setup::FmtSetupMessage(static_cast<setup::TSetupMessageID>(i), {"a", "b", "c"});
  } catch (const setup::Exception&) {
  }
  setup::FreeSetupMessages();
  return 0;
}
