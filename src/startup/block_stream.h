// The compressed block reader: a checked 12-byte header followed by the block's
// bytes cut into CRC-checked chunks of at most 4096 bytes, the bytes being a
// zlib stream or stored as they are.
//
//   auto state = BlockReadOpen(source);   // at the source's current position
//   BlockRead(*state, buf, n);            // exactly n bytes of content, or raises
//   BlockReadClose(*state);               // source positioned after the block
//
// Errors: EZlibDataError for any damage or for reading past the content,
// EZlibInternalError for other zlib results, EOutOfMemory, and the source's own
// file errors. Memory: one 4096-byte chunk and one 4096-byte output window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "startup/source_stream.h"

namespace setup {

inline constexpr std::size_t BlockChunkSize = 4096;
inline constexpr std::size_t BlockHeaderSize = 12;

struct TBlockReadState;

struct TBlockReadStateDeleter {
  void operator()(TBlockReadState* State) const;
};
// Owning handle: destroying it releases the zlib stream without moving the source.
using TBlockReader = std::unique_ptr<TBlockReadState, TBlockReadStateDeleter>;

// Begins a block at the source's current position. `Source` must outlive the reader.
TBlockReader BlockReadOpen(TSourceStream& Source);
// Whether the block beginning at `BlockStart` holds at least `Bytes` bytes of
// content, so a reader can check what a count or size asks for before it
// allocates for it. Inflates no further than `Bytes` (every CRC on the way
// checked, nothing kept) and leaves the source where it was. Raises as
// BlockRead does for damage met on the way.
bool BlockHoldsAtLeast(TSourceStream& Source, std::int64_t BlockStart, std::int64_t Bytes);
// Readers measure a block only for requests above this size: a smaller one
// costs no more memory than itself before BlockRead meets the block's end,
// and ordinary setups then read each block once.
inline constexpr std::int64_t BlockUnmeasuredRequest = std::int64_t{1} << 20;
// The size of the content of the block beginning at `BlockStart`, found the
// same way (all of it inflated once); the source stays where it was.
std::int64_t BlockContentSize(TSourceStream& Source, std::int64_t BlockStart);
// Copies exactly `Count` bytes of the block's content into `Buffer`.
void BlockRead(TBlockReadState& State, void* Buffer, std::size_t Count);
// The number of content bytes delivered by BlockRead so far.
std::int64_t BlockReadTotal(const TBlockReadState& State);
// Ends the block and moves the source to the end of the block's last chunk, so
// a following block is found even when the content was not read to its end.
void BlockReadClose(TBlockReadState& State);

}  // namespace setup
