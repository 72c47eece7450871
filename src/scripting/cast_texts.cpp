/*
 * Lends a script's strings to 32-bit code as plain numbers: Add places a copy in low memory and
 * records its block, Read accepts an address only inside a recorded block, and the destructor
 * releases the blocks together, so a number holds good as long as the object.
 */
#include "scripting/cast_texts.h"

#include <cstring>

#include "platform/low_memory.h"

namespace setup {

TCastTexts::~TCastTexts() {
  for (const Block& b : blocks_) platform::FreeLowMemory(b.data, b.size);
}

std::int32_t TCastTexts::Add(const std::string& text) {
  const std::size_t size = std::max<std::size_t>(text.size() + 1, 1024);
  char* data = static_cast<char*>(platform::AllocateLowMemory(size));
  if (!data) return 0;
  std::memcpy(data, text.data(), text.size());
  blocks_.push_back({data, size});
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(data));
}

std::string TCastTexts::Read(std::int32_t address) const {
  // The step through uint32_t undoes the sign: address 0x80001000 arrives as -2147479552 and,
  // widened directly, would be sign-extended past the blocks.
  const std::uintptr_t a = static_cast<std::uint32_t>(address);
  for (const Block& b : blocks_) {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(b.data);
    if (a < start || a >= start + b.size) continue;
    const char* p = b.data + (a - start);
    return std::string(p, strnlen(p, b.size - (a - start)));
  }
  return {};
}

}  // namespace setup
