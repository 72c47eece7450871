/*
 * Checks the one-shot CRC-32 against the well-known check value and zlib, then the raw register
 * step against a bit-by-bit model. GetCRC32 gives the same result as presetting the register to
 * all ones, running UpdateCRC32 and complementing the end value.
 */
#include "startup/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

TEST(Crc32, MatchesTheStandardCheckValueAndZlib) {
  EXPECT_EQ(setup::GetCRC32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(setup::GetCRC32("", 0), 0u);
  std::string text(10000, '\0');
  // The factor 31 is odd, so the low byte runs through 256 different values before it repeats.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 + 7);
  const auto expected = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  EXPECT_EQ(setup::GetCRC32(text.data(), text.size()), expected);
  // UpdateCRC32 runs without preset or complement, so pieces chain.
  std::uint32_t reg = 0xFFFFFFFFu;
  reg = setup::UpdateCRC32(reg, text.data(), 3333);
  reg = setup::UpdateCRC32(reg, text.data() + 3333, text.size() - 3333);
  EXPECT_EQ(~reg, expected);
}

// The register form from any start value, against a bit-at-a-time reference.
TEST(Crc32, UpdateMatchesTheBitwiseRegisterFromAnyStart) {
  auto reference = [](std::uint32_t crc, const std::string& bytes) {
    for (unsigned char b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
  };
  // Bytes of 0x80 and above would go wrong if they were sign-extended before the XOR.
  const std::string bytes = "setup data \x01\x80\xff and more";
  for (std::uint32_t start : {0u, 1u, 0x12345678u, 0xFFFFFFFFu})
    EXPECT_EQ(setup::UpdateCRC32(start, bytes.data(), bytes.size()), reference(start, bytes))
        << start;
}
