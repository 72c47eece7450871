#include "platform/low_memory.h"

#include <sys/mman.h>

namespace platform {

void* AllocateLowMemory(std::size_t size) {
  if (size == 0) size = 1;
#ifdef MAP_32BIT
  void* p =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // MAP_32BIT asks for the low 2 GiB; refuse anything else rather than hand
  // out an address that would be cut short.
  if (reinterpret_cast<std::uintptr_t>(p) + size > (std::uintptr_t{1} << 32)) {
    munmap(p, size);
    return nullptr;
  }
  return p;
#else
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(p) + size > (std::uintptr_t{1} << 32)) {
    munmap(p, size);
    return nullptr;
  }
  return p;
#endif
}

void FreeLowMemory(void* block, std::size_t size) {
  if (block) munmap(block, size == 0 ? 1 : size);
}

}  // namespace platform
