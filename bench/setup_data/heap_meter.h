// Counts the bytes this program holds through operator new, so a phase's peak
// heap use is exact (the kernel's resident-set figures are kept per CPU and can
// be off by a hundred KB or more). zlib is handed the same allocator by ours
// (the engine's hooks) and by the reference (ZlibAllocator below), so both are
// counted alike. Memory taken with malloc directly is not counted.
#pragma once

#include <cstddef>

namespace bench {

// Bytes held now.
std::size_t HeapInUse();
// The most held since the last HeapResetPeak.
std::size_t HeapPeak();
void HeapResetPeak();

// zlib allocation hooks over operator new, for the reference loops.
void* ZlibAlloc(void* Opaque, unsigned Items, unsigned Size);
void ZlibFree(void* Opaque, void* Address);

}  // namespace bench
