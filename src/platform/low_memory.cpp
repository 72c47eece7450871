#include "platform/low_memory.h"

#include <sys/mman.h>

namespace platform {

namespace {

#ifdef MAP_32BIT
constexpr int kLowFlag = MAP_32BIT;  // the low 2 GiB on x86-64
#else
constexpr int kLowFlag = 0;  // a 32-bit host: every address is low
#endif

}  // namespace

void* AllocateLowMemory(std::size_t size) {
  if (size == 0) size = 1;
  void* p =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kLowFlag, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Refuse a block that would be cut short as a 32-bit address.
  if (reinterpret_cast<std::uintptr_t>(p) + size > (std::uintptr_t{1} << 32)) {
    munmap(p, size);
    return nullptr;
  }
  return p;
}

void FreeLowMemory(void* block, std::size_t size) {
  if (block) munmap(block, size == 0 ? 1 : size);
}

}  // namespace platform
