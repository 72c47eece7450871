/*
 * Replaces the global operator new and delete with counting versions built on malloc. The
 * allocating forms end in Take, which records the size in front of the block, adds it to in_use
 * and raises peak; the freeing forms end in Give, which subtracts that size again. Both counters
 * are atomic, so threads may allocate at once.
 */
#include "heap_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {

namespace {

std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

// Each block carries its size in front, padded so the caller's part stays
// aligned as malloc aligns it.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* Take(std::size_t Size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(Size + kPrefix));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = Size;
  const std::size_t now = in_use.fetch_add(Size) + Size;
  std::size_t seen = peak.load();
  // A failed exchange reloads seen, so the loop stops once peak is raised or another thread has
  // stored a larger one: with peak 120, a now of 150 is stored and a now of 110 is not.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return block + kPrefix;
}

void Give(void* Address) noexcept {
  if (!Address) return;
  auto* block = static_cast<unsigned char*>(Address) - kPrefix;
  in_use.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

void* TakeOrThrow(std::size_t Size) {
  for (;;) {
    if (void* p = Take(Size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

std::size_t HeapInUse() { return in_use.load(); }
std::size_t HeapPeak() { return peak.load(); }
void HeapResetPeak() { peak.store(in_use.load()); }

void* ZlibAlloc(void*, unsigned Items, unsigned Size) {
  // The product is widened first so it cannot wrap in 32 bits, and nothrow gives zlib the null it
  // expects on failure instead of an exception thrown through C code.
  return ::operator new(static_cast<std::size_t>(Items) * Size, std::nothrow);
}

void ZlibFree(void*, void* Address) { ::operator delete(Address); }

}  // namespace bench

// The replaceable global allocation functions (the aligned forms keep the
// library's own versions and are not counted).
void* operator new(std::size_t Size) { return bench::TakeOrThrow(Size); }
void* operator new[](std::size_t Size) { return bench::TakeOrThrow(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return bench::Take(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return bench::Take(Size); }
void operator delete(void* Address) noexcept { bench::Give(Address); }
void operator delete[](void* Address) noexcept { bench::Give(Address); }
void operator delete(void* Address, std::size_t) noexcept { bench::Give(Address); }
void operator delete[](void* Address, std::size_t) noexcept { bench::Give(Address); }
void operator delete(void* Address, const std::nothrow_t&) noexcept { bench::Give(Address); }
void operator delete[](void* Address, const std::nothrow_t&) noexcept { bench::Give(Address); }
