// Streaming decompression of the installed files' data (zlib streams) through
// caller-supplied read and write procedures and two 64 KB buffers.
#pragma once

#include <cstddef>
#include <cstdint>

struct z_stream_s;

namespace setup {

// Returns the number of compressed bytes placed in Buffer (at most Size);
// 0 means the input is exhausted.
using TInflateReadProc = std::size_t (*)(void* Buffer, std::size_t Size, void* Data);
// Returns the number of bytes stored; anything other than Count aborts.
using TInflateWriteProc = std::size_t (*)(const void* Buffer, std::size_t Count, void* Data);

inline constexpr std::size_t InflateBufferSize = 65536;

// Inflates one zlib stream. True: the whole stream was inflated and Checksum
// holds the Adler-32 of every byte handed to WriteProc. False: WriteProc refused
// bytes. Raises EZlibDataError for corrupt data, EZlibInternalError for other
// zlib results (-5 when the input ends before the stream does), EOutOfMemory;
// exceptions thrown by the procedures pass through. Everything is released on
// every path.
bool InflateData(TInflateReadProc ReadProc, TInflateWriteProc WriteProc, void* Data,
                 std::uint32_t& Checksum);

// Shared with the block reader. ZlibInflateInit prepares `Stream` for inflating
// with the program's allocation hooks; ZlibInflateEnd ends it. Both raise
// EOutOfMemory for zlib's memory error and EZlibInternalError for any other
// failure. ZlibInflate calls inflate and maps its result: Z_OK and
// Z_STREAM_END are returned, a buffer error after some progress counts as Z_OK
// (newer zlib reports one for an unfinished Z_FINISH call), Z_DATA_ERROR raises
// EZlibDataError and the rest EZlibInternalError (or EOutOfMemory).
void ZlibInflateInit(z_stream_s& Stream);
void ZlibInflateEnd(z_stream_s& Stream);
int ZlibInflate(z_stream_s& Stream, bool Finish);

}  // namespace setup
