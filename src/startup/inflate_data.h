// Streaming decompression of the installed files' data (zlib streams) through
// caller-supplied read and write procedures and two 64 KB buffers.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace setup
