// Little-endian packing of the setup data's fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mksetup {

class TByteWriter {
 public:
  void U8(std::uint32_t v) { out_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Bytes(std::string_view s) { out_.append(s); }
  // A string field: 32-bit length, then the bytes.
  void Str(std::string_view s) {
    I32(static_cast<std::int32_t>(s.size()));
    Bytes(s);
  }
  const std::string& Data() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace mksetup
