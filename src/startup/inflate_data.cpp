#include "startup/inflate_data.h"

#include <zlib.h>

#include <limits>
#include <memory>
#include <new>

#include "startup/zlib_errors.h"

namespace setup {

namespace {

// zlib's hooks: a failed allocation answers no block instead of raising.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return Z_NULL;
  return ::operator new(static_cast<std::size_t>(items) * size, std::nothrow);
}

void ZFree(voidpf, voidpf address) { ::operator delete(address); }

[[noreturn]] void RaiseZlibResult(int result) {
  if (result == Z_MEM_ERROR) throw EOutOfMemory();
  if (result == Z_DATA_ERROR) throw EZlibDataError("inflate data error");
  throw EZlibInternalError(result);
}

}  // namespace

void ZlibInflateInit(z_stream_s& Stream) {
  Stream = z_stream{};
  Stream.zalloc = ZAlloc;
  Stream.zfree = ZFree;
  int result = inflateInit(&Stream);
  if (result == Z_MEM_ERROR) throw EOutOfMemory();
  if (result != Z_OK) throw EZlibInternalError(result);
}

void ZlibInflateEnd(z_stream_s& Stream) {
  int result = inflateEnd(&Stream);
  if (result == Z_MEM_ERROR) throw EOutOfMemory();
  if (result != Z_OK) throw EZlibInternalError(result);
}

int ZlibInflate(z_stream_s& Stream, bool Finish) {
  const uInt inBefore = Stream.avail_in;
  const uInt outBefore = Stream.avail_out;
  int result = inflate(&Stream, Finish ? Z_FINISH : Z_NO_FLUSH);
  if (result == Z_OK || result == Z_STREAM_END) return result;
  if (result == Z_BUF_ERROR && (Stream.avail_in != inBefore || Stream.avail_out != outBefore))
    return Z_OK;
  RaiseZlibResult(result);
}

namespace {

// Ends the stream on every path; a failure of the end itself is reported only
// when nothing else is already on its way.
class TInflateStream {
 public:
  TInflateStream() { ZlibInflateInit(stream_); }
  ~TInflateStream() {
    if (open_) inflateEnd(&stream_);
  }
  void End() {
    open_ = false;
    ZlibInflateEnd(stream_);
  }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
  bool open_ = true;
};

}  // namespace

bool InflateData(TInflateReadProc ReadProc, TInflateWriteProc WriteProc, void* Data,
                 std::uint32_t& Checksum) {
  auto in = std::make_unique_for_overwrite<Bytef[]>(InflateBufferSize);
  auto out = std::make_unique_for_overwrite<Bytef[]>(InflateBufferSize);
  TInflateStream zs;
  z_stream& s = zs.get();
  bool inputEnded = false;
  int result;
  do {
    if (s.avail_in == 0 && !inputEnded) {
      std::size_t n = ReadProc(in.get(), InflateBufferSize, Data);
      if (n > InflateBufferSize) n = InflateBufferSize;
      if (n == 0) inputEnded = true;
      s.next_in = in.get();
      s.avail_in = static_cast<uInt>(n);
    }
    s.next_out = out.get();
    s.avail_out = static_cast<uInt>(InflateBufferSize);
    result = ZlibInflate(s, inputEnded);
    std::size_t produced = InflateBufferSize - s.avail_out;
    if (produced > 0) {
      if (WriteProc(out.get(), produced, Data) != produced) return false;
    }
  } while (result != Z_STREAM_END);
  // zlib keeps the Adler-32 of everything it produced (and has checked it
  // against the stream's own); summing the output again would double the work.
  Checksum = static_cast<std::uint32_t>(s.adler);
  zs.End();
  return true;
}

}  // namespace setup
