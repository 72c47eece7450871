// The block reader on arbitrary bytes: the first byte picks the sizes of the
// reads, the rest is the file; two blocks are read back to back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "startup/block_stream.h"
#include "startup/zlib_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + (std::size_t{data[0]} * 97) % 9000;
  setup::TMemorySourceStream source({data + 1, size - 1});
  std::vector<std::uint8_t> buffer(piece);
  for (int block = 0; block < 2; ++block) {
    try {
      setup::TBlockReader reader = setup::BlockReadOpen(source);
      for (int i = 0; i < 64; ++i) setup::BlockRead(*reader, buffer.data(), piece);
      setup::BlockReadClose(*reader);
    } catch (const setup::Exception&) {
      return 0;
    }
  }
  return 0;
}
