// The block reader on arbitrary bytes. The first byte picks the size of the
// reads and the mode:
//   even: the rest is a file of blocks; two are read back to back;
//   odd:  the rest is the data of one compressed block (a zlib stream, or not),
//         framed here with correct CRCs so the inflate paths are reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_framing.h"
#include "startup/block_stream.h"
#include "startup/zlib_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + (std::size_t{data[0]} * 97) % 9000;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) input = kovo_fuzz::FrameBlock(input, true);
  setup::TMemorySourceStream source(
      {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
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
