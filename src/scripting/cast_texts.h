// The texts CastStringToInteger hands out: each a zero-terminated copy in
// memory below 4 GiB, so its address is a real 32-bit Longint a library can
// read and write. CastIntegerToString reads only inside these copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setup {

class TCastTexts {
 public:
  TCastTexts() = default;
  ~TCastTexts();
  TCastTexts(const TCastTexts&) = delete;
  TCastTexts& operator=(const TCastTexts&) = delete;

  // The address of a new copy of `text`; 0 when no low memory is left. The
  // copy has room for at least 1024 bytes, so a library may write a reply.
  std::int32_t Add(const std::string& text);
  // The zero-terminated text from `address` on, when it lies in a copy made
  // by Add (cut at the copy's end); else empty.
  std::string Read(std::int32_t address) const;

 private:
  struct Block {
    char* data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
};

}  // namespace setup
