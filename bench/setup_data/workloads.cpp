/*
 * Makes the benchmark's two input files and reads such files back, once through the engine's code
 * and once through plain zlib. ContentGenerator supplies repeatable content from fixed seeds; one
 * writer deflates it piece by piece, the other builds a whole block in memory. The writers and the
 * full readers return a count of content bytes and a checksum, so their results can be compared.
 * The writers take a host path, the readers a Windows path opened through OpenSource.
 */
#include "workloads.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "block_writer.h"
#include "heap_meter.h"
#include "platform/files.h"
#include "platform/windows_types.h"
#include "startup/block_stream.h"
#include "startup/crc32.h"
#include "startup/inflate_data.h"
#include "startup/source_stream_file.h"

namespace bench {

namespace {

constexpr std::size_t kGenerateStep = 1 << 20;

// Continues a running checksum; with a null Data zlib returns the starting value 1, which is how
// the callers get their seed. Count must fit zlib's uInt.
std::uint32_t Adler(std::uint32_t Adler, const void* Data, std::size_t Count) {
  return static_cast<std::uint32_t>(
      adler32(Adler, static_cast<const Bytef*>(Data), static_cast<uInt>(Count)));
}

std::ofstream OpenOutput(const std::filesystem::path& Path) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + Path.string());
  return out;
}

// Closing flushes what is still buffered, so a full disk may show only here; a failed earlier
// write also leaves the stream in its error state, so this one test covers them all.
void Finish(std::ofstream& Out, const std::filesystem::path& Path) {
  Out.close();
  if (!Out) throw std::runtime_error("cannot write " + Path.string());
}

setup::TFileSourceStream OpenSource(const std::string& WindowsPath) {
  return setup::TFileSourceStream(WindowsPath, platform::FILE_SHARE_READ);
}

}  // namespace

// Setting the lowest bit keeps the state from being zero, which xorshift could never leave; seeds
// 2 and 3 therefore give the same content. Each word gets 3 to 10 letters and a space.
ContentGenerator::ContentGenerator(std::uint64_t Seed) : state_(Seed | 1) {
  for (auto& word : words_) {
    const std::size_t length = 3 + Next() % 8;
    for (std::size_t i = 0; i < length; ++i) word += static_cast<char>('a' + Next() % 26);
    word += ' ';
  }
}

std::uint64_t ContentGenerator::Next() {  // xorshift64*
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1DULL;
}

// What is left of a token stays in pending_ for the next call, so the content does not depend on
// how it is cut up: two calls for 10 bytes give the same as one for 20.
void ContentGenerator::Fill(std::uint8_t* Buffer, std::size_t Count) {
  std::size_t done = 0;
  while (done < Count) {
    if (pending_.empty()) {
      const std::uint64_t r = Next();
      if ((r & 7) == 0) {  // one token in eight is eight random bytes
        const std::uint64_t noise = Next();
        pending_.assign(reinterpret_cast<const char*>(&noise), sizeof noise);
      } else {
        pending_ = words_[(r >> 8) & 255];
      }
    }
    const std::size_t n = std::min(pending_.size(), Count - done);
    std::copy_n(pending_.data(), n, Buffer + done);
    pending_.erase(0, n);
    done += n;
  }
}

PhaseOutput WriteZlibStreamFile(const std::filesystem::path& Path, std::uint64_t ContentBytes) {
  std::ofstream out = OpenOutput(Path);
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("deflateInit failed");
  std::vector<std::uint8_t> in(kGenerateStep), buf(kGenerateStep);
  ContentGenerator gen(0x5EED0001);
  PhaseOutput result{0, Adler(0, nullptr, 0)};
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (zs.avail_in == 0 && result.bytes < ContentBytes) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(kGenerateStep, ContentBytes - result.bytes));
      gen.Fill(in.data(), n);
      result.checksum = Adler(result.checksum, in.data(), n);
      result.bytes += n;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    // Z_FINISH goes with the last piece and every call after it: 2.5 MB is fed as 1, 1 and 0.5 MB,
    // and the third piece starts the finish. With no content the first call already finishes,
    // giving a valid empty stream.
    status = deflate(&zs, result.bytes == ContentBytes ? Z_FINISH : Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      deflateEnd(&zs);
      throw std::runtime_error("deflate failed: " + std::to_string(status));
    }
    out.write(reinterpret_cast<const char*>(buf.data()),
              static_cast<std::streamsize>(buf.size() - zs.avail_out));
  }
  deflateEnd(&zs);
  Finish(out, Path);
  return result;
}

PhaseOutput WriteBlockFile(const std::filesystem::path& Path, std::uint64_t ContentBytes) {
  std::string content(ContentBytes, '\0');
  ContentGenerator gen(0x5EED0002);
  gen.Fill(reinterpret_cast<std::uint8_t*>(content.data()), content.size());
  const PhaseOutput result{content.size(),
                           Adler(Adler(0, nullptr, 0), content.data(), content.size())};
  const std::string block = mksetup::MakeBlock(content, 6);
  std::ofstream out = OpenOutput(Path);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  Finish(out, Path);
  return result;
}

// --- InflateData against a plain zlib loop with the same two 64 KB buffers ---

namespace {

struct InflateContext {
  setup::TSourceStream* source;
  std::uint64_t written;
};

std::size_t ReadCompressed(void* Buffer, std::size_t Size, void* Data) {
  return static_cast<InflateContext*>(Data)->source->Read(Buffer, Size);
}

// Counts the bytes and drops them; returning the full Count reports them as accepted.
std::size_t CountWritten(const void*, std::size_t Count, void* Data) {
  static_cast<InflateContext*>(Data)->written += Count;
  return Count;
}

}  // namespace

PhaseOutput InflateWithInflateData(const std::string& WindowsPath) {
  auto source = OpenSource(WindowsPath);
  InflateContext context{&source, 0};
  std::uint32_t checksum = 0;
  if (!setup::InflateData(ReadCompressed, CountWritten, &context, checksum))
    throw std::runtime_error("InflateData: the sink refused bytes");
  return {context.written, checksum};
}

PhaseOutput InflateWithZlibLoop(const std::string& WindowsPath) {
  auto source = OpenSource(WindowsPath);
  // Left uninitialised, so no time goes into zeroing buffers that are overwritten anyway.
  auto in = std::make_unique_for_overwrite<Bytef[]>(setup::InflateBufferSize);
  auto out = std::make_unique_for_overwrite<Bytef[]>(setup::InflateBufferSize);
  z_stream zs{};
  zs.zalloc = ZlibAlloc;
  zs.zfree = ZlibFree;
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed");
  PhaseOutput result{0, Adler(0, nullptr, 0)};
  bool input_ended = false;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (zs.avail_in == 0 && !input_ended) {
      const std::size_t n = source.Read(in.get(), setup::InflateBufferSize);
      input_ended = n == 0;
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = out.get();
    zs.avail_out = static_cast<uInt>(setup::InflateBufferSize);
    status = inflate(&zs, input_ended ? Z_FINISH : Z_NO_FLUSH);
    const std::size_t produced = setup::InflateBufferSize - zs.avail_out;
    // Z_BUF_ERROR is fine while output still comes, as under Z_FINISH a full output buffer reports
    // it too. With nothing produced it means the stream is cut short, and throwing here keeps the
    // loop from running forever.
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && produced > 0)) {
      inflateEnd(&zs);
      throw std::runtime_error("reference inflate failed: " + std::to_string(status));
    }
    result.checksum = Adler(result.checksum, out.get(), produced);
    result.bytes += produced;
  }
  inflateEnd(&zs);
  return result;
}

// --- The block reader against inflating the chunks with plain zlib ---

PhaseOutput ReadBlockWithBlockReader(const std::string& WindowsPath, std::uint64_t ContentBytes,
                                     std::size_t Piece) {
  auto source = OpenSource(WindowsPath);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(Piece);
  setup::TBlockReader reader = setup::BlockReadOpen(source);
  PhaseOutput result{0, Adler(0, nullptr, 0)};
  // The caller must know the content size; the last read is shortened to it: 10000 bytes in pieces
  // of 4096 are read as 4096, 4096 and 1808. Piece must not be zero, or the loop would make no
  // progress.
  while (result.bytes < ContentBytes) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(Piece, ContentBytes - result.bytes));
    setup::BlockRead(*reader, buffer.get(), n);
    result.checksum = Adler(result.checksum, buffer.get(), n);
    result.bytes += n;
  }
  setup::BlockReadClose(*reader);
  return result;
}

namespace {

// Little-endian, whatever the host: the bytes 78 56 34 12 load as 0x12345678.
std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint32_t ZlibCrc(const std::uint8_t* Data, std::size_t Count) {
  return static_cast<std::uint32_t>(crc32(0, Data, static_cast<uInt>(Count)));
}

}  // namespace

// Checks the same CRCs as the block reader so the two do the same work.
PhaseOutput ReadBlockWithZlibChunks(const std::string& WindowsPath, bool EngineCrc) {
  // Both choices are checked against the CRCs stored in the file, so runs with one or the other
  // differ only in the CRC code used.
  auto Crc = [EngineCrc](const std::uint8_t* Data, std::size_t Count) {
    return EngineCrc ? setup::GetCRC32(Data, Count) : ZlibCrc(Data, Count);
  };
  auto source = OpenSource(WindowsPath);
  auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(setup::BlockChunkSize);
  auto window = std::make_unique_for_overwrite<std::uint8_t[]>(setup::BlockChunkSize);
  std::uint8_t header[setup::BlockHeaderSize];
  // The first four header bytes are the CRC of the eight after them.
  if (!source.ReadFull(header, sizeof header) || Crc(header + 4, 8) != LoadU32(header))
    throw std::runtime_error("reference: bad block header");
  auto remaining = static_cast<std::int32_t>(LoadU32(header + 4));
  if (remaining < 0) throw std::runtime_error("reference: the block is stored, not compressed");
  z_stream zs{};
  zs.zalloc = ZlibAlloc;
  zs.zfree = ZlibFree;
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed");
  PhaseOutput result{0, Adler(0, nullptr, 0)};
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // Each chunk is a four-byte CRC followed by up to BlockChunkSize bytes; remaining counts the
    // data alone, without the CRCs. The CRC is checked before zlib sees the chunk.
    if (zs.avail_in == 0 && remaining > 0) {
      const std::size_t n =
          std::min<std::size_t>(setup::BlockChunkSize, static_cast<std::size_t>(remaining));
      std::uint8_t crc[4];
      if (!source.ReadFull(crc, 4) || !source.ReadFull(chunk.get(), n) ||
          Crc(chunk.get(), n) != LoadU32(crc)) {
        inflateEnd(&zs);
        throw std::runtime_error("reference: bad chunk");
      }
      remaining -= static_cast<std::int32_t>(n);
      zs.next_in = chunk.get();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = window.get();
    zs.avail_out = static_cast<uInt>(setup::BlockChunkSize);
    // Z_FINISH starts once the last chunk is loaded, not when a read comes back empty, because the
    // header gave the length.
    status = inflate(&zs, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    const std::size_t produced = setup::BlockChunkSize - zs.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && produced > 0)) {
      inflateEnd(&zs);
      throw std::runtime_error("reference inflate failed: " + std::to_string(status));
    }
    result.checksum = Adler(result.checksum, window.get(), produced);
    result.bytes += produced;
  }
  inflateEnd(&zs);
  return result;
}

PhaseOutput OpenAndReadOneChunk(const std::string& WindowsPath) {
  auto source = OpenSource(WindowsPath);
  std::uint8_t chunk[setup::BlockChunkSize];
  // Read may return less than asked, so the count and checksum cover n bytes only; an empty file
  // gives 0 and 1.
  const std::size_t n = source.Read(chunk, sizeof chunk);
  return {n, Adler(Adler(0, nullptr, 0), chunk, n)};
}

}  // namespace bench
