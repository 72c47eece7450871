/*
 * Loops the virtual Read until an exact count has arrived, and serves reads from a caller's byte
 * span, clamped to what is left past the position.
 */
#include "startup/source_stream.h"

#include <algorithm>
#include <cstring>

namespace setup {

bool TSourceStream::ReadFull(void* Buffer, std::size_t Count) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    std::size_t n = Read(p, Count);
    if (n == 0) return false;
    p += n;
    Count -= n;
  }
  return true;
}

std::size_t TMemorySourceStream::Read(void* Buffer, std::size_t Count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  if (pos_ >= size) return 0;
  // With 10 bytes, position 8 and Count 5, n is 2.
  std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - pos_, Count));
  std::memcpy(Buffer, data_.data() + pos_, n);
  pos_ += static_cast<std::int64_t>(n);
  return n;
}

}  // namespace setup
