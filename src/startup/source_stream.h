// A seekable source of bytes for the readers of setup data, messages and file
// data: one implementation over memory (tests, fuzzing) and one over a file of
// the machine (source_stream_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace setup {

class TSourceStream {
 public:
  virtual ~TSourceStream() = default;
  // Reads up to `Count` bytes into `Buffer` and returns how many were read; 0
  // only at the end of the source. A failing read raises setup::Exception with
  // the system's text.
  virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
  // Moves to byte `Pos` from the start (may lie beyond the end; reads there give 0).
  virtual void Seek(std::int64_t Pos) = 0;
  virtual std::int64_t Position() const = 0;
  virtual std::int64_t Size() const = 0;

  // Reads exactly `Count` bytes; returns false (position unspecified) when the
  // source ends first.
  bool ReadFull(void* Buffer, std::size_t Count);
};

// Reads from bytes the caller keeps alive for the life of the stream.
class TMemorySourceStream final : public TSourceStream {
 public:
  explicit TMemorySourceStream(std::span<const std::uint8_t> Data) : data_(Data) {}
  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Seek(std::int64_t Pos) override { pos_ = Pos < 0 ? 0 : Pos; }
  std::int64_t Position() const override { return pos_; }
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::span<const std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

}  // namespace setup
