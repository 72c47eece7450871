// Compressed blocks as the engine's block reader reads them, and plain zlib streams.
#pragma once

#include <string>
#include <string_view>

namespace mksetup {

// A zlib stream (RFC 1950) of `Data` at `Level` (0-9).
std::string ZlibCompress(std::string_view Data, int Level);
// A block: CRC-checked header, then 4096-byte CRC-checked chunks of the zlib
// stream of `Content` at `Level`, or of `Content` itself when Level is -1.
std::string MakeBlock(std::string_view Content, int Level);

}  // namespace mksetup
