/*
 * Reads one block from a source stream, inflating it or passing it through, with a CRC check on
 * the header and on each chunk read. BlockReadOpen checks the header and works out where the block
 * ends; BlockRead pulls chunks into an input buffer, turns them into content in an output window
 * and copies from there to the caller; BlockReadClose moves the source to the block's end. Chunks
 * are read from wherever the source stands, so nothing else may move it between reads. The
 * measuring functions use a temporary reader and then seek back.
 */
#include "startup/block_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "startup/crc32.h"
#include "startup/inflate_data.h"
#include "startup/zlib_errors.h"

namespace setup {

// ReadPos never passes OutFill, and OutFill never passes BlockChunkSize; the window bytes between
// the two are produced but not yet handed out.
struct TBlockReadState {
  TSourceStream* Source = nullptr;
  std::int64_t EndPos = 0;  // end of the block's last chunk
  // Payload bytes still to be read from the source, not counting the 4-byte CRC before each chunk.
  std::int64_t Remaining = 0;
  bool Compressed = false;
  bool StreamEnd = false;
  bool InputEnded = false;
  bool ZlibOpen = false;
  z_stream Stream{};
  // Stored blocks move bytes from the chunk to the window themselves.
  std::size_t InPos = 0, InAvail = 0;
  std::size_t OutFill = 0;     // bytes produced into the window
  std::size_t ReadPos = 0;     // bytes of the window handed to the caller
  std::int64_t Delivered = 0;  // content bytes handed to the caller
  std::uint8_t In[BlockChunkSize];
  std::uint8_t Out[BlockChunkSize];
};

// Calls plain inflateEnd and ignores its result, because this also runs while an exception
// unwinds. ZlibOpen is false when zlib never started or BlockReadClose has already ended it.
void TBlockReadStateDeleter::operator()(TBlockReadState* State) const {
  if (State->ZlibOpen) inflateEnd(&State->Stream);
  delete State;
}

namespace {

// zlib's documented limit: deflate never expands more than 1032 to 1.
constexpr std::int64_t MaxInflateRatio = 1032;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

bool InputEmpty(const TBlockReadState& s) {
  return s.Compressed ? s.Stream.avail_in == 0 : s.InAvail == 0;
}

void ReadChunk(TBlockReadState& s) {
  if (s.Remaining == 0) {
    s.InputEnded = true;
    return;
  }
  auto n = static_cast<std::size_t>(std::min<std::int64_t>(s.Remaining, BlockChunkSize));
  TSourceStream& src = *s.Source;
  if (src.Position() + 4 + static_cast<std::int64_t>(n) > src.Size())
    throw EZlibDataError("chunk beyond end of file");
  std::uint8_t crc[4];
  if (!src.ReadFull(crc, 4) || !src.ReadFull(s.In, n)) throw EZlibDataError("chunk truncated");
  s.Remaining -= static_cast<std::int64_t>(n);
  if (GetCRC32(s.In, n) != LoadU32(crc)) throw EZlibDataError("chunk crc mismatch");
  if (s.Compressed) {
    s.Stream.next_in = s.In;
    s.Stream.avail_in = static_cast<uInt>(n);
  } else {
    s.InPos = 0;
    s.InAvail = n;
  }
}

// Appends behind OutFill, so the caller must leave room in the window. A call may add nothing when
// inflate needs more input first.
void Produce(TBlockReadState& s) {
  if (s.StreamEnd) throw EZlibDataError("read beyond content");
  if (s.Compressed) {
    s.Stream.next_out = s.Out + s.OutFill;
    s.Stream.avail_out = static_cast<uInt>(BlockChunkSize - s.OutFill);
    int result = ZlibInflate(s.Stream, s.InputEnded);
    s.OutFill = BlockChunkSize - s.Stream.avail_out;
    if (result == Z_STREAM_END) s.StreamEnd = true;
    return;
  }
  if (s.InAvail == 0) throw EZlibDataError("read beyond content");
  std::size_t n = std::min(BlockChunkSize - s.OutFill, s.InAvail);
  std::memcpy(s.Out + s.OutFill, s.In + s.InPos, n);
  s.OutFill += n;
  s.InPos += n;
  s.InAvail -= n;
}

}  // namespace

TBlockReader BlockReadOpen(TSourceStream& Source) {
  TBlockReader state(new TBlockReadState);
  TBlockReadState& s = *state;
  s.Source = &Source;
  const std::int64_t start = Source.Position();
  if (start + static_cast<std::int64_t>(BlockHeaderSize) > Source.Size())
    throw EZlibDataError("block header beyond end of file");
  std::uint8_t header[BlockHeaderSize];
  if (!Source.ReadFull(header, BlockHeaderSize)) throw EZlibDataError("block header truncated");
  if (GetCRC32(header + 4, 8) != LoadU32(header)) throw EZlibDataError("block header crc mismatch");
  const auto compressedSize = static_cast<std::int32_t>(LoadU32(header + 4));
  const auto storedSize = static_cast<std::int32_t>(LoadU32(header + 8));
  if (compressedSize != -1) {
    // A negative size other than the stored marker can only be damage.
    if (compressedSize < 0) throw EZlibDataError("negative block size");
    s.Compressed = true;
    s.Remaining = compressedSize;
    ZlibInflateInit(s.Stream);
    // Set only after the initialisation succeeded, so the deleter never ends a stream that was not
    // begun.
    s.ZlibOpen = true;
  } else {
    if (storedSize < 0) throw EZlibDataError("negative block size");
    s.Remaining = storedSize;
  }
  // Rounds up, since a short last chunk has its CRC too: 5000 bytes make 2 chunks, and the block
  // ends 12 + 5000 + 8 = 5020 bytes after its start.
  const std::int64_t chunks = (s.Remaining + BlockChunkSize - 1) / BlockChunkSize;
  s.EndPos = start + static_cast<std::int64_t>(BlockHeaderSize) + s.Remaining + 4 * chunks;
  return state;
}

namespace {

// Inflates the block's content without keeping it, up to `Limit` bytes; the
// content size, or `Limit` when the content holds as much. `s` is just opened.
std::int64_t MeasureContent(TBlockReadState& s, std::int64_t Limit) {
  if (!s.Compressed) {
    // Only as much as the chunks that lie in the file carry.
    const std::int64_t inFile = s.Source->Size() - s.Source->Position();
    const std::int64_t chunk = 4 + static_cast<std::int64_t>(BlockChunkSize);
    // With 5000 bytes left in the file, one full chunk carries 4096 and the other 900 bytes carry
    // 896 after their CRC, 4992 in all.
    const std::int64_t carried = inFile / chunk * static_cast<std::int64_t>(BlockChunkSize) +
                                 std::max<std::int64_t>(0, inFile % chunk - 4);
    return std::min({s.Remaining, carried, Limit});
  }
  std::int64_t produced = 0;
  while (produced < Limit && !s.StreamEnd) {
    if (InputEmpty(s) && !s.InputEnded) ReadChunk(s);
    // Each round overwrites the previous output; zlib keeps its own history, so nothing is lost.
    // The last round can overshoot Limit, hence the final min.
    s.OutFill = 0;
    Produce(s);
    produced += static_cast<std::int64_t>(s.OutFill);
  }
  return std::min(produced, Limit);
}

}  // namespace

// A compressed payload of 100 bytes yields at most 100 * 1032 + 1032 = 104232 bytes, so asking for
// 104233 is answered without inflating.
bool BlockHoldsAtLeast(TSourceStream& Source, std::int64_t BlockStart, std::int64_t Bytes) {
  const std::int64_t back = Source.Position();
  Source.Seek(BlockStart);
  TBlockReader reader = BlockReadOpen(Source);
  // More than any deflate stream of this size can give: no need to inflate.
  const bool holds =
      !(reader->Compressed && Bytes > reader->Remaining * MaxInflateRatio + MaxInflateRatio) &&
      MeasureContent(*reader, Bytes) >= Bytes;
  Source.Seek(back);
  return holds;
}

std::int64_t BlockContentSize(TSourceStream& Source, std::int64_t BlockStart) {
  const std::int64_t back = Source.Position();
  Source.Seek(BlockStart);
  TBlockReader reader = BlockReadOpen(Source);
  const std::int64_t size = MeasureContent(*reader, INT64_MAX);
  Source.Seek(back);
  return size;
}

void BlockRead(TBlockReadState& State, void* Buffer, std::size_t Count) {
  auto* dest = static_cast<std::uint8_t*>(Buffer);
  TBlockReadState& s = State;
  while (Count > 0) {
    if (InputEmpty(s) && !s.InputEnded) ReadChunk(s);
    // A full window is drained before more is produced. With 96 unread bytes at its end and 200
    // wanted, this turn copies 96 and resets both positions, and the next produces from the start
    // and copies up to 104.
    if (s.OutFill < BlockChunkSize && s.OutFill - s.ReadPos < Count) Produce(s);
    std::size_t n = std::min(Count, s.OutFill - s.ReadPos);
    std::memcpy(dest, s.Out + s.ReadPos, n);
    dest += n;
    Count -= n;
    s.ReadPos += n;
    s.Delivered += static_cast<std::int64_t>(n);
    if (s.ReadPos == BlockChunkSize) s.OutFill = s.ReadPos = 0;
  }
}

std::int64_t BlockReadTotal(const TBlockReadState& State) { return State.Delivered; }

void BlockReadClose(TBlockReadState& State) {
  if (State.ZlibOpen) {
    // Cleared first, so the deleter does not end the stream again if ZlibInflateEnd raises.
    State.ZlibOpen = false;
    ZlibInflateEnd(State.Stream);
  }
  State.Source->Seek(State.EndPos);
}

}  // namespace setup
