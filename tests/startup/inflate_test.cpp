/*
 * Drives InflateData through a pair of callbacks that share one Pipe: Read hands out compressed
 * input and Write collects the output. Pipe's limits force small reads or a refused write, and its
 * counters record how the function used the callbacks. The tests cover whole streams, an empty
 * one, input that ends early, damaged bytes and a writer that stops. Failures of the stream raise
 * exceptions, while a refusing writer gives a false result.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "block_stream_fixtures.h"
#include "startup/inflate_data.h"
#include "startup/zlib_errors.h"

namespace {

using namespace kovo_test;

struct Pipe {
  std::string in;
  std::size_t pos = 0;
  std::size_t maxRead = SIZE_MAX;
  std::string out;
  std::size_t writeLimit = SIZE_MAX;  // total bytes the writer accepts
  std::size_t reads = 0, biggestWrite = 0;
};

std::size_t Read(void* buf, std::size_t size, void* data) {
  auto& p = *static_cast<Pipe*>(data);
  ++p.reads;
  // At the end of the input this gives 0, which is how the reader signals that there is no more
  // data.
  const std::size_t n = std::min({size, p.maxRead, p.in.size() - p.pos});
  std::memcpy(buf, p.in.data() + p.pos, n);
  p.pos += n;
  return n;
}

std::size_t Write(const void* buf, std::size_t count, void* data) {
  auto& p = *static_cast<Pipe*>(data);
  p.biggestWrite = std::max(p.biggestWrite, count);
  // A result below count means refusal. The subtraction cannot wrap, since out never grows past
  // writeLimit.
  const std::size_t n = std::min(count, p.writeLimit - p.out.size());
  p.out.append(static_cast<const char*>(buf), n);
  return n;
}

std::uint32_t Adler(const std::string& s) {
  // The inner call with a null buffer returns the Adler-32 start value, 1, which is also the sum
  // of empty data.
  return static_cast<std::uint32_t>(adler32(adler32(0, Z_NULL, 0),
                                            reinterpret_cast<const Bytef*>(s.data()),
                                            static_cast<uInt>(s.size())));
}

TEST(InflateData, StreamsLargeDataThroughItsBuffersWithTheAdlerChecksum) {
  for (std::size_t maxRead : {std::size_t{1000}, std::size_t{SIZE_MAX}}) {
    // The random tail hardly compresses, so the stream holds a long stretch of input as well as
    // repetitive data.
    const std::string content = SampleContent(3 * 1024 * 1024) + RandomContent(200000);
    Pipe p;
    p.in = mksetup::ZlibCompress(content, 6);
    p.maxRead = maxRead;
    std::uint32_t sum = 0;
    ASSERT_TRUE(setup::InflateData(Read, Write, &p, sum));
    EXPECT_EQ(p.out, content);
    EXPECT_EQ(sum, Adler(content));
    EXPECT_LE(p.biggestWrite, setup::InflateBufferSize);
  }
}

TEST(InflateData, EmptyStreamGivesAdlerStartValue) {
  Pipe p;
  p.in = mksetup::ZlibCompress("", 9);
  std::uint32_t sum = 0;
  ASSERT_TRUE(setup::InflateData(Read, Write, &p, sum));
  EXPECT_EQ(sum, 1u);
  EXPECT_TRUE(p.out.empty());
}

TEST(InflateData, InputThatEndsAtOnceIsAnInternalErrorMinus5) {
  Pipe p;
  std::uint32_t sum = 0;
  try {
    setup::InflateData(Read, Write, &p, sum);
    FAIL();
  } catch (const setup::EZlibInternalError& e) {
    EXPECT_EQ(e.Code(), -5);
    EXPECT_STREQ(e.what(), "zlib: Internal error. Code -5");
  }
}

TEST(InflateData, TruncatedAndCorruptStreams) {
  const std::string z = mksetup::ZlibCompress(RandomContent(200000), 9);
  std::uint32_t sum = 0;
  Pipe cut;
  // Input runs out in mid-stream, so decoding can make no more progress; that is reported like
  // empty input, not as bad data.
  cut.in = z.substr(0, z.size() / 2);
  EXPECT_THROW(setup::InflateData(Read, Write, &cut, sum), setup::EZlibInternalError);
  Pipe badTrailer;
  // The last byte belongs to the Adler-32 trailer: the content decodes in full and only the final
  // comparison fails.
  badTrailer.in = Flip(z, z.size() - 1);
  EXPECT_THROW(setup::InflateData(Read, Write, &badTrailer, sum), setup::EZlibDataError);
  Pipe badHeader;
  badHeader.in = Flip(z, 0, 0xFF);
  EXPECT_THROW(setup::InflateData(Read, Write, &badHeader, sum), setup::EZlibDataError);
}

TEST(InflateData, RefusingWriterReturnsFalse) {
  Pipe p;
  p.in = mksetup::ZlibCompress(SampleContent(300000), 9);
  // The limit is below the 300000 bytes of content, so some write must come back short.
  p.writeLimit = 70000;
  std::uint32_t sum = 0;
  EXPECT_FALSE(setup::InflateData(Read, Write, &p, sum));
}

}  // namespace
