/*
 * Packs content into a zlib stream, or into a block whose header and data chunks each carry a
 * CRC-32. Compression comes first, because the header records the length of the data as it will be
 * stored. A negative level skips compression, and the header shows this by which of its two size
 * fields holds the length.
 */
#include "block_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "byte_writer.h"

namespace mksetup {

namespace {

std::uint32_t Crc(std::string_view s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

}  // namespace

std::string ZlibCompress(std::string_view Data, int Level) {
  // compressBound gives the worst-case size, so the buffer is large enough at the start. compress2
  // then sets size to the bytes really written, and the resize cuts off the rest.
  uLongf size = compressBound(static_cast<uLong>(Data.size()));
  std::string out(size, '\0');
  int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(Data.data()),
                         static_cast<uLong>(Data.size()), Level);
  if (result != Z_OK)
    throw std::runtime_error("zlib compression failed: " + std::to_string(result));
  out.resize(size);
  return out;
}

std::string MakeBlock(std::string_view Content, int Level) {
  const std::string data = Level < 0 ? std::string(Content) : ZlibCompress(Content, Level);
  TByteWriter sizes;
  // Ten bytes stored plain give the pair -1, 10; ten bytes of compressed data give 10, 0.
  sizes.I32(Level < 0 ? -1 : static_cast<std::int32_t>(data.size()));
  sizes.I32(Level < 0 ? static_cast<std::int32_t>(data.size()) : 0);
  TByteWriter block;
  // The checksum covers the eight size bytes, so they are packed in a writer of their own first.
  block.U32(Crc(sizes.Data()));
  block.Bytes(sizes.Data());
  // The last chunk may be short: 5000 bytes make chunks of 4096 and 904, and a block of 12 + 4100
  // + 908 = 5020 bytes. Empty data leaves the header alone.
  for (std::size_t pos = 0; pos < data.size(); pos += 4096) {
    std::string_view chunk = std::string_view(data).substr(pos, 4096);
    block.U32(Crc(chunk));
    block.Bytes(chunk);
  }
  return block.Take();
}

}  // namespace mksetup
