// Memory whose addresses fit in 32 bits, for values a 32-bit program would
// hand around as integers (script texts passed to library procedures).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A zeroed, readable and writable block of at least `size` bytes whose every
// address is below 4 GiB; null when the system has no such memory left.
void* AllocateLowMemory(std::size_t size);
// Gives a block of AllocateLowMemory back; `size` as it was asked for.
void FreeLowMemory(void* block, std::size_t size);

}  // namespace platform
